# Weighted least-squares lines by the raw normal equations (no centring), the
# reference of the probability-plot lines LSYX (q on x) and LSXY (x on q).
x = [1.0, 2.0, 2.5, 4.0, 5.5]
q = [-1.2, -0.4, 0.1, 0.7, 1.5]
w = [1, 2, 1, 3, 1.0]

def fit(u, v):  # v = a + b u
    S = sum(w); Su = sum(wi * ui for wi, ui in zip(w, u)); Sv = sum(wi * vi for wi, vi in zip(w, v))
    Suu = sum(wi * ui * ui for wi, ui in zip(w, u)); Suv = sum(wi * ui * vi for wi, ui, vi in zip(w, u, v))
    b = (S * Suv - Su * Sv) / (S * Suu - Su * Su)
    return (Sv - b * Su) / S, b

a, b = fit(x, q)
print("LSYX scale", repr(1 / b), "location", repr(-a / b))
a, b = fit(q, x)
print("LSXY scale", repr(b), "location", repr(a))
S = sum(w); mx = sum(wi * xi for wi, xi in zip(w, x)) / S; mq = sum(wi * qi for wi, qi in zip(w, q)) / S
cxx = sum(wi * (xi - mx) ** 2 for wi, xi in zip(w, x)); cqq = sum(wi * (qi - mq) ** 2 for wi, qi in zip(w, q))
cxq = sum(wi * (xi - mx) * (qi - mq) for wi, xi, qi in zip(w, x, q))
print("R2", repr(cxq * cxq / (cxx * cqq)))
# Location held at 0.5, scale free: x = 0.5 + s q, s by least squares through the point.
s = sum(wi * qi * (xi - 0.5) for wi, xi, qi in zip(w, x, q)) / sum(wi * qi * qi for wi, qi in zip(w, q))
print("LSXY fixed location scale", repr(s))
print("means", repr(mx), repr(mq), "sums", repr(cxx), repr(cxq), repr(cqq))
