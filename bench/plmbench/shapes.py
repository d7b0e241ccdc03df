"""The suite's shapes and the sizes each runs at, read from bench/shapes.txt (the file that
bench/CMakeLists.txt turns into the suite's list and bench/smoke reads too)."""

import collections
import os
import re

SHAPES_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                           "shapes.txt")

# family: "graph" (the component and its peers) or "file" (plm-order on a structure file);
# must_order: plm-order must exit 0 on the file (file shapes only); sizes: ascending.
Shape = collections.namedtuple("Shape", "family name must_order sizes")

_NAME = re.compile(r"^[a-z][a-z0-9]*$")


class ShapesError(ValueError):
    pass


def parse_shapes(text, origin="shapes.txt"):
    """The shapes of a shapes.txt text, in its order; ShapesError on a malformed line."""
    shapes = []
    for number, line in enumerate(text.splitlines(), 1):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        where = "%s:%d" % (origin, number)
        if len(fields) < 4:
            raise ShapesError("%s: expected FAMILY NAME EXIT SIZE..." % where)
        family, name, exit_status, sizes = fields[0], fields[1], fields[2], fields[3:]
        if family not in ("graph", "file"):
            raise ShapesError("%s: unknown family %r" % (where, family))
        if not _NAME.match(name):
            raise ShapesError("%s: bad shape name %r" % (where, name))
        if exit_status not in ("-", "ordered", "either"):
            raise ShapesError("%s: EXIT is -, ordered or either, not %r" % (where, exit_status))
        if not all(re.match(r"^[1-9][0-9]*$", s) for s in sizes):
            raise ShapesError("%s: sizes are positive numbers" % where)
        numbers = [int(s) for s in sizes]
        if any(b <= a for a, b in zip(numbers, numbers[1:])):
            raise ShapesError("%s: sizes are not ascending" % where)
        if any(s.family == family and s.name == name for s in shapes):
            raise ShapesError("%s: %s shape %s listed twice" % (where, family, name))
        shapes.append(Shape(family, name, exit_status == "ordered", numbers))
    return shapes


def read_shapes(path=SHAPES_FILE):
    with open(path) as f:
        return parse_shapes(f.read(), os.path.basename(path))


def names(shapes, family):
    return [s.name for s in shapes if s.family == family]


def sizes_of(shapes, family, name):
    for s in shapes:
        if s.family == family and s.name == name:
            return s.sizes
    return []


def all_sizes(shapes):
    """Every size some shape runs at, ascending."""
    return sorted({n for s in shapes for n in s.sizes})
