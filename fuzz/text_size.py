"""An upper bound on the summed length, in characters, of the texts of a
model (its str, its repr and its LaTeX), read from its bytes without reading
the model: each node table is walked once per distinct node and per text.

Printing writes a node out at every place that names it, so a node counts,
for each text, what it writes itself and, as many times as it names them, the
counts of the nodes it names: a few nodes can stand for a text no memory
holds. The set of an element and the shape and bounds of a decision variable
are written where it is declared (as the index of a reduction, in a forall
list, among a problem's variables), elsewhere by its name; but the repr of an
expression writes them at every place. A forall list writes each of its
elements twice in LaTeX (`\\forall i \\in \\left\\{i \\in ...`).

What a node writes itself is bounded by its bytes (a name is written as it is
stored, and a character takes at least one byte) and by a count per kind and
text (`OWN`): the fixed words and signs of its form, the brackets its parent
may put around it and the separator before it. A number writes at most
`PER_NUMBER` characters, whatever its bytes. The names of a problem and of its
constraints and penalty terms are written in LaTeX with every character
escaped at worst (`\\textasciicircum{}`, `ESCAPED` characters a byte).

Which texts count depends on what the bytes hold: an expression has all three;
a constraint's str and repr are one text of its expressions in str form; a
penalty term's and a problem's str and repr are Python's default object text,
so their node tables count in LaTeX alone.

The bytes are the model format's (src/protobuf/forvela.proto), decoded by
hand: a message given twice merges, its node tables joined; every id a node
holds in any of its kinds counts; a table that cannot be decoded, or in which
a node names itself through others, has no bound."""

# How a node names another: as a part of its text ("part"), as the set,
# shape or bounds written where it is declared ("declares"), or as the index
# of a reduction, declared there ("index"); by one id, which is node 0 when
# the field is left out, by one id or none, or by a list of ids.
PART, DECLARES, INDEX = "part", "declares", "index"
ONE, OPTIONAL, MANY = "one", "optional", "many"
BOUND = {2: (DECLARES, ONE)}
# The ids each kind of ExprNode holds, by field number.
NODE = {
    3: {3: (DECLARES, MANY), 4: BOUND, 5: BOUND},  # decision variable: shape, bounds
    4: {2: (PART, ONE)},  # array length
    5: {2: (PART, ONE)},  # unary
    6: {2: (PART, ONE), 3: (PART, ONE)},  # binary
    7: {2: (PART, MANY)},  # commutative
    8: {3: BOUND, 4: {1: (DECLARES, ONE), 2: (DECLARES, ONE)}},  # element: its set, or its range
    9: {3: (PART, ONE), 4: (PART, MANY)},  # subscript: the variable (by its name), the subscripts
    10: {2: {1: (INDEX, ONE), 2: (PART, OPTIONAL)}, 3: (PART, ONE)},  # reduction: index, condition, operand
}
NUMBER, DECISION_VAR, ELEMENT = 1, 3, 8

# The three texts.
STR, REPR, LATEX = 0, 1, 2

# Per kind of node and per text (str, repr, LaTeX), the most characters a
# node writes at one place beside its name and the texts of the nodes it
# names: "ArrayLength(array=" ", axis=" and 20 digits ")"; "\left\lfloor "
# " \right\rfloor"; "SemiContinuousVar(name='" "', shape=[" "]" ", lower_bound="
# ", upper_bound=" ")"; "\prod_{\substack{" " = " "\\" "}}^{" " - 1" "} ";
# "Element(name='" "', belong_to=(" ", " "))"; and so on.
OWN = {
    1: (0, 17, 2),  # number literal: "NumberLit(value=" ")", "(" ")" (and its digits, below)
    2: (0, 47, 0),  # placeholder
    3: (0, 64, 0),  # decision variable
    4: (27, 46, 47),  # array length
    5: (7, 7, 27),  # unary
    6: (6, 4, 7),  # power, modulo, comparison
    7: (5, 5, 17),  # sum, product, minimum, maximum, and, or, xor
    8: (0, 32, 0),  # element
    9: (2, 2, 5),  # subscript: "[" "]", "{" "}_{" "}"
    10: (18, 10, 40),  # reduction
}
# A node of no kind the reader knows counts as the largest.
UNKNOWN = tuple(max(own[text] for own in OWN.values()) for text in (STR, REPR, LATEX))
# Around each place a node is written: brackets ("\left(" "\right)") and the
# separator before it (" \oplus ", " xor ").
AROUND = (7, 6, 21)
# Where it is declared, an element also writes the brackets of its set
# ("[" ".." ")"; "\left\{" ",\ldots," " - 1" "\right\}"), and a decision
# variable in a problem's LaTeX a line of its own ("& " " & " and 20 digits
# "\text{-dim semi-continuous variable}" "\\ & & \text{lower bound: }" ...).
DECLARED_OWN = {ELEMENT: (8, 0, 32), DECISION_VAR: (0, 0, 130)}
# The digits of a number: a float is written out in full, up to 327
# characters ("-0.", 323 zeros and "5" for -5e-324).
PER_NUMBER = 400
# An entry of a forall list: "(" ", " ")" and ", "; "\forall " " \in \left\{"
# " \in " " \mid " " \right\}" and " ".
ENTRY_OWN = (8, 8, 48)

# Where node tables lie: "nodes" is the repeated ExprNode field of a table;
# "entries" the repeated Index field of a forall list, the elements and
# conditions it writes; "name" a name written (escaped) in LaTeX; a tuple a
# map entry, whose key (field 1) is a name and whose value (field 2) is of the
# given message.
NODES, ENTRIES, NAME = "nodes", "entries", "name"
EXPR = {3: NODES}
FORALL = {1: ENTRIES, 2: NODES}
CONSTRAINT = {2: NAME, 4: EXPR, 5: EXPR, 6: FORALL}
TERM = {2: NAME, 3: EXPR, 4: FORALL}
PROBLEM = {2: NAME, 4: EXPR, 5: ("map", CONSTRAINT), 6: ("map", TERM)}
HEADER = {3: PROBLEM, 4: CONSTRAINT, 5: TERM, 6: EXPR}
# Each kind of model by its Header field: the texts its node tables count in
# (an expression's repr with every declaration written where it stands), and
# the characters the model writes beside its nodes, per text: Python's
# default object text ("<forvela.CustomPenaltyTerm object at 0x" and 16
# digits ">"), a constraint's "{'expression': " " >= " ", 'forall': [" "]}",
# a LaTeX array ("\begin{array}{cccc}" ... "\end{array}": a problem's
# "\text{Problem:}", "\min \quad \displaystyle ", "\text{s.t.}", "\text{penalty
# terms}", "\text{{where}}"; a row's "\text{" "} & \displaystyle " " \leq "
# " & " " \\"), and an expression's "$$\displaystyle " "$$".
REPR_EVERYWHERE = "repr everywhere"
MODEL = {
    3: ((LATEX,), (64, 64, 256)),
    4: ((STR, STR, LATEX), (64, 64, 96)),
    5: ((LATEX,), (64, 64, 96)),
    6: ((STR, REPR_EVERYWHERE, LATEX), (0, 0, 32)),
}
# A row of a problem's LaTeX, for each of its constraints and penalty terms.
ROW = 48
# A byte of a name escaped in LaTeX: "\textasciicircum{}".
ESCAPED = 18


class Undecodable(Exception):
    pass


def varint(data, pos):
    value = shift = 0
    while True:
        if pos >= len(data) or shift > 63:
            raise Undecodable
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        if byte < 0x80:
            return value, pos
        shift += 7


def fields(data):
    """(number, value) of each field of a message: an int for a varint, the
    bytes of a length-delimited field; fixed-width fields are passed over."""
    pos = 0
    while pos < len(data):
        key, pos = varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = varint(data, pos)
        elif wire == 2:
            size, pos = varint(data, pos)
            if pos + size > len(data):
                raise Undecodable
            value, pos = data[pos:pos + size], pos + size
        elif wire in (1, 5):
            pos += 8 if wire == 1 else 4
            continue
        else:
            raise Undecodable
        yield number, value


def ids(value):
    if isinstance(value, int):
        return [value]
    out, pos = [], 0
    while pos < len(value):
        v, pos = varint(value, pos)
        out.append(v)
    return out


def named(data, spec, out):
    """Adds to out[reading] each id the message names as `reading`."""
    given = set()
    for number, value in fields(data):
        sub = spec.get(number)
        if isinstance(sub, tuple):
            given.add(number)
            out[sub[0]].extend(ids(value))
        elif sub is not None and isinstance(value, bytes):
            named(value, sub, out)
    for number, sub in spec.items():
        if isinstance(sub, tuple) and sub[1] == ONE and number not in given:
            out[sub[0]].append(0)


class Found:
    """What the bytes hold beside the nodes' texts: per place, a node table
    (its nodes and, for a forall list, its entries); the bytes of the names
    met, and the entries of a problem's maps (its rows)."""

    def __init__(self):
        self.tables = {}
        self.names = 0
        self.entries = 0


def gather(data, spec, path, found):
    """Gathers the node tables of a message by where they lie: a message met
    twice at one place is one, its tables joined."""
    for number, value in fields(data):
        sub = spec.get(number)
        if sub is None or not isinstance(value, bytes):
            continue
        if sub in (NODES, ENTRIES):
            found.tables.setdefault(path, ([], []))[sub == ENTRIES].append(value)
        elif sub == NAME:
            found.names += len(value)
        elif isinstance(sub, tuple):
            found.entries += 1
            for key, entry in fields(value):
                if key == 1 and isinstance(entry, bytes):
                    found.names += len(entry)
                elif key == 2 and isinstance(entry, bytes):
                    gather(entry, sub[1], (*path, number, found.entries), found)
        else:
            gather(value, sub, (*path, number), found)


def node_facts(node):
    """A node's kinds and the ids it names, by reading."""
    out = {PART: [], DECLARES: [], INDEX: []}
    kinds = set()
    for kind, value in fields(node):
        kinds.add(kind)
        if kind in NODE and isinstance(value, bytes):
            named(value, NODE[kind], out)
    return kinds, out


def entry_facts(entry):
    """The element and the condition a forall entry names (node 0 when the
    element is left out)."""
    out = {PART: [], DECLARES: [], INDEX: []}
    named(entry, {1: (INDEX, ONE), 2: (PART, OPTIONAL)}, out)
    return out


def weights(kinds, length, text):
    """What a node of `kinds` and `length` bytes writes itself at one place,
    and where it is declared, in `text`."""
    known = [kind for kind in kinds if kind in OWN]
    own = max((OWN[kind][text] for kind in known), default=UNKNOWN[text])
    weight = length + own + AROUND[text] + (PER_NUMBER if NUMBER in kinds else 0)
    declared = max((DECLARED_OWN[kind][text] for kind in known if kind in DECLARED_OWN), default=0)
    return weight, declared


def table_size(nodes, entries, texts, problem, cap):
    """The summed length of a table's texts, one for each of `texts`, up to
    `cap` (`cap` when a node names itself): in each text every node no other
    node or entry names, written out, every entry of a forall list, and, in
    a problem's LaTeX, every decision variable declared."""
    facts = []
    for node in nodes:
        kinds, out = node_facts(node)
        out = {k: [c for c in v if c < len(nodes)] for k, v in out.items()}
        facts.append((kinds, len(node), out))
    entry_refs = []
    for entry in entries:
        out = entry_facts(entry)
        entry_refs.append({k: [c for c in v if c < len(nodes)] for k, v in out.items()})
    total = 0
    for text in texts:
        everywhere = text == REPR_EVERYWHERE
        text = REPR if everywhere else text
        graph = []
        for kinds, length, out in facts:
            weight, declared = weights(kinds, length, text)
            if everywhere:
                out = {PART: out[PART] + out[DECLARES] + out[INDEX], DECLARES: [], INDEX: []}
            graph.append((weight, declared, out))
        for out in entry_refs:
            # LaTeX writes the element twice: declared, and once more.
            if text == LATEX:
                out = {PART: out[PART] + out[INDEX], DECLARES: [], INDEX: out[INDEX]}
            else:
                out = {PART: out[PART] + out[INDEX], DECLARES: [], INDEX: []}
            graph.append((ENTRY_OWN[text], 0, out))
        sizes = walk(graph, cap)
        if sizes is None:
            return cap
        _, declaration, referenced = sizes
        for i in range(len(graph)):
            if not referenced[i]:
                total += declaration[i]
            if problem and text == LATEX and i < len(facts) and DECISION_VAR in facts[i][0]:
                total += declaration[i]
            if total >= cap:
                return cap
    return total


def walk(graph, cap):
    """Per node of `graph` ((weight, declared weight, ids named by reading)),
    its text where it is named and where it is declared, each up to `cap`,
    and whether anything names it; None when a node names itself."""
    count = len(graph)
    text, declaration = [None] * count, [None] * count
    referenced = [False] * count
    on_path = [False] * count
    for root in range(count):
        if text[root] is not None:
            continue
        stack = [(root, [c for cs in graph[root][2].values() for c in cs])]
        on_path[root] = True
        while stack:
            i, todo = stack[-1]
            if todo:
                c = todo.pop()
                referenced[c] = True
                if text[c] is None:
                    if on_path[c]:
                        return None
                    on_path[c] = True
                    stack.append((c, [g for cs in graph[c][2].values() for g in cs]))
                continue
            stack.pop()
            on_path[i] = False
            weight, declared, out = graph[i]
            total = weight + sum(text[c] for c in out[PART]) + sum(declaration[c] for c in out[INDEX])
            text[i] = min(total, cap)
            declaration[i] = min(total + declared + sum(text[c] for c in out[DECLARES]), cap)
    return text, declaration, referenced


def text_size(data, cap):
    """An upper bound on the summed length of the str, repr and LaTeX of the
    model in `data`, in characters: at most `cap`, which stands for too long
    or undecodable. Bytes of `cap` or more are not decoded (`cap`)."""
    if len(data) >= cap:
        return cap
    try:
        model = None
        for number, value in fields(data):
            if number in MODEL and isinstance(value, bytes):
                model = number  # the last model given is the one read
        if model is None:
            return cap  # no model: nothing is read
        texts, own = MODEL[model]
        found = Found()
        for number, value in fields(data):
            if number in MODEL and isinstance(value, bytes):
                gather(value, HEADER[number], (number,), found)
        total = sum(own) + ROW * found.entries + ESCAPED * found.names
        for path, (nodes, entries) in found.tables.items():
            # Only the last model's tables are read; the others still count.
            counted = texts if path[0] == model else (STR, REPR_EVERYWHERE, LATEX)
            total += table_size(nodes, entries, counted, model == 3, cap)
            if total >= cap:
                return cap
        return min(total, cap)
    except Undecodable:
        return cap
