"""What the data generators of compare.sh share: their arguments and the CSV
file they write."""
import sys


def arg(position: int, default):
    """Command-line argument POSITION (1-based) as the type of DEFAULT."""
    return type(default)(sys.argv[position]) if len(sys.argv) > position else default


def censored(prefix: str, life: float, withdrawn: float) -> str:
    """The row of a unit that fails at LIFE unless withdrawn first: status 1 a
    failure, 0 censored at the withdrawal."""
    if life <= withdrawn:
        return f"{prefix}{life:.4f},1"
    return f"{prefix}{withdrawn:.4f},0"


def write_csv(path: str, header: str, rows) -> None:
    with open(path, "w") as f:
        f.write(header)
        f.write("\n")
        for row in rows:
            f.write(row)
            f.write("\n")
