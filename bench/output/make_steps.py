"""A program of N small steps, each an ANALYZE of the fans data, for timing how
the cost of the documents grows with the number of steps.

Usage: make_steps.py N FOLDER  (writes FOLDER/steps.durvo and FOLDER/fans.csv)
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FANS = os.path.join(HERE, "..", "..", "examples", "data", "fans.csv")


def main() -> None:
    steps = int(sys.argv[1])
    folder = sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(FANS, os.path.join(folder, "fans.csv"))
    with open(os.path.join(folder, "steps.durvo"), "w") as f:
        f.write("title 'Many small steps';\n")
        for i in range(steps):
            # Alternate distributions so that the steps' documents differ.
            dist = ("weibull", "lognormal", "normal")[i % 3]
            f.write(f"durvomatics data=fans;\n  distribution {dist};\n  analyze hours*status(0);\nrun;\n")


if __name__ == "__main__":
    main()
