from fractions import Fraction as F
# u_k(t) as dict power->coef; u_{k+1} = 1/2 t^2 (1-t^2) u_k' + 1/8 ∫_0^t (1-5s^2) u_k ds
u=[{0:F(1)}]
for k in range(11):
    p=u[-1]; n={}
    def add(e,c):
        n[e]=n.get(e,0)+c
    for e,c in p.items():
        if e>0:
            add(e+1, F(1,2)*c*e); add(e+3, -F(1,2)*c*e)
        add(e+1, F(1,8)*c/(e+1)); add(e+3, -F(5,8)*c/(e+3))
    u.append({e:c for e,c in n.items() if c!=0})
# u_k = t^k * P_k(t^2): coefficients of P_k in t^2 ascending
for k in range(1,12):
    es=sorted(u[k]); 
    assert all((e-k)%2==0 for e in es)
    deg=(3*k-k)//2
    coefs=[u[k].get(k+2*i,F(0)) for i in range(deg+1)]
    print("{"+", ".join(repr(float(c)) for c in coefs)+"},")
