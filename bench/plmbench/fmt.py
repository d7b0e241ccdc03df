"""Number and table formatting shared by the report's sections."""


def ratio(a, b):
    """a / b, or None when either is unknown or b is 0."""
    if a is None or b is None or b == 0:
        return None
    return a / b


def fmt_ms(ms):
    if ms is None:
        return "n/a"
    if ms >= 100:
        return "%.0f" % ms
    if ms >= 10:
        return "%.1f" % ms
    if ms >= 1:
        return "%.2f" % ms
    return "%.3f" % ms


def fmt_ns(ns):
    if ns is None:
        return "n/a"
    if ns >= 100:
        return "%.0f" % ns
    if ns >= 10:
        return "%.1f" % ns
    return "%.2f" % ns


def fmt_ratio(r, digits=2):
    return "n/a" if r is None else "%.*f" % (digits, r)


def fmt_mib(kib):
    return "n/a" if kib is None else "%.0f MiB" % (kib / 1024.0)


def per_relation_ns(ms, n):
    return None if ms is None else ms * 1e6 / n


def size_label(n):
    """10^3 for 1000, 3x10^3 for 3000; other sizes as they are."""
    digits = str(n)
    exponent = len(digits) - 1
    if exponent >= 1 and digits[1:] == "0" * exponent:
        return ("" if digits[0] == "1" else digits[0] + "x") + "10^%d" % exponent
    return digits


def table(header, rows):
    """A Markdown table; the first two columns left-aligned, the others right-aligned."""
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i < 2 else "---:" for i in range(len(header))) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)
