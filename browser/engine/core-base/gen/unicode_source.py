"""What the table generators share: the Unicode version of the data folder."""
import os


def read_version(data_dir):
    """The version ReadMe.txt names, or "unknown"."""
    try:
        with open(os.path.join(data_dir, "ReadMe.txt"), encoding="utf-8") as f:
            for line in f:
                if "Version" in line and "Unicode" in line:
                    for tok in line.split():
                        if tok[0].isdigit():
                            return tok.rstrip(".")
    except OSError:
        pass
    return "unknown"
