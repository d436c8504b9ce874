#!/usr/bin/python3
"""Checks the unity batches of a build folder (see tavrin_unity in
cmake/TavrinTargets.cmake).

  unity-check.py --batches BUILD [SIZE]
      Writes cmake/UnityBatches.txt from the targets' sources in BUILD
      (configured with TAVRIN_UNITY): each target's sources in their order,
      cut into batches of at most SIZE (8). A new batch starts before a
      source
      - that declares a name that a source of the batch declares too, in
        any namespace, where one of the two is file-local (in an unnamed
        namespace, static, a namespace-scope using-declaration or alias),
        unless both are the same using-declaration or alias;
      - whose text names a file-local name of a source of the batch (the
        batch might find that one where the source alone finds another);
      - that lacks one of the batch's using-directives;
      - that reads one of a pair of headers that cannot meet (see
        CONFLICTING_HEADERS) where the batch reads the other;
      and after a source with a macro definition or a GCC pragma. Where
      it gives fewer batches, a target's sources are grouped out of their
      order instead: each joins the end of the first batch that it
      may follow by the same rules (see first_fit). A line lists its
      batch's sources in the order the batch reads them.
      Reconfigure BUILD afterwards. Needs universal-ctags.
"""
import json, os, re, subprocess, sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), '..'))


TEST_MACROS = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'TYPED_TEST_P', 'TYPED_TEST_SUITE',
               'TYPED_TEST_SUITE_P', 'INSTANTIATE_TEST_SUITE_P', 'REGISTER_TYPED_TEST_SUITE_P',
               'INSTANTIATE_TYPED_TEST_SUITE_P'}


def file_local_names(path):
    out = subprocess.run(['ctags', '--output-format=json', '--c++-kinds=+NAp', '--fields=+nKsSE',
                          '-o', '-', path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        t = json.loads(line)
        if t.get('_type') != 'tag':
            continue
        name, kind = t['name'], t['kind']
        if name.startswith('__anon') or kind in ('namespace', 'header', 'macro', 'member'):
            continue
        if name in TEST_MACROS:
            # a test case, not a function of that name
            continue
        scope = t.get('scope', '')
        local = bool(t.get('file')) or '__anon' in scope
        if kind == 'enumerator':
            # an unscoped enumeration's values belong to the enclosing scope
            if not local:
                continue
            scope = scope.rsplit('::', 1)[0] if '::' in scope else ''
        elif t.get('scopeKind', 'namespace') != 'namespace':
            continue
        elif not local and kind not in ('name', 'alias', 'typedef', 'function'):
            continue
        # The same using-declaration or alias may be repeated; it is told by
        # its line.
        text = re.sub(r'\s+', ' ', t.get('pattern', '')) if kind in ('name', 'alias', 'typedef') else None
        names.add(('::'.join(p for p in scope.split('::') if p and not p.startswith('__anon')), name, text,
                   local or kind in ('name', 'alias', 'typedef')))
    return names


def identifiers(path):
    """The identifiers of <path>'s own text, outside comments, literals and
    include lines, but for member names after "." or "->"."""
    text = open(path, errors='replace').read()
    text = re.sub(r'//[^\n]*|/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'R"([^(]*)\(.*?\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r'^[ \t]*#[ \t]*include[^\n]*', '', text, flags=re.M)
    return {m.group(2) for m in re.finditer(r'(\.|->)?\s*\b([A-Za-z_]\w*)', text) if not m.group(1)}


def clashes(earlier, names):
    """The names of <names> that clash with <earlier>: declared alike in any
    namespace (one may hide the other, or both be found), unless both are
    the same using-declaration or alias in the same namespace."""
    by_name = {}
    for scope, name, text, local in earlier:
        by_name.setdefault(name, set()).add((scope, text, local))
    out = []
    for scope, name, text, local in names:
        if name not in by_name:
            continue
        if text is not None and by_name[name] == {(scope, text, True)}:
            continue
        # Two functions of the same name with external linkage are overloads
        # that every source sees through the headers already.
        if not local and not any(l for _, _, l in by_name[name]):
            continue
        out.append(name)
    return sorted(out)


def hidden(earlier, used, own):
    """The file-local names of <earlier> that a later source's text uses:
    the batch might find them where the source alone finds another. A
    using-declaration or alias that the later source makes alike is not
    counted."""
    return sorted({name for scope, name, text, local in earlier
                   if local and name in used and not (text is not None and (scope, name, text, local) in own)})


# Headers that cannot both be read in one translation unit: the first of
# each pair, or a header that includes it, is never batched with the second
# or one that includes it.
CONFLICTING_HEADERS = [
    # Our Windows type names against those of pcsc-lite.
    ('src/platform/wintypes.h',
     ('<PCSC/wintypes.h>', '<PCSC/winscard.h>', '<PCSC/pcsclite.h>', '<winscard.h>', '<wintypes.h>',
      '<pcsclite.h>')),
    # The payload parsers' field codes against the vocabulary's.
    ('src/codeconvertor/countries/FieldCodes.h', 'src/codeconvertor/FieldTypes.h'),
    # The interface's records as a host declares them (typedefs of tagged
    # structs) against the library's own declarations of the same names.
    ('include/Lumtar40.h', 'src/results/result_container.h'),
]
INCLUDE_DIRS = ['src', 'tests', 'tests/support', 'include', '']
_includes = {}


def includes(path):
    """The headers <path> reads, through the tree's own headers: tree
    headers relative to the root, others as <name>."""
    if path in _includes:
        return _includes[path]
    _includes[path] = found = set()
    for m in re.finditer(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]',
                         open(path, errors='replace').read(), re.M):
        name = m.group(2)
        where = [os.path.dirname(path)] if m.group(1) == '"' else []
        where += [os.path.join(ROOT, d) for d in INCLUDE_DIRS]
        for d in where:
            cand = os.path.normpath(os.path.join(d, name))
            if os.path.isfile(cand) and cand.startswith(ROOT + os.sep):
                found.add(os.path.relpath(cand, ROOT))
                found |= includes(cand)
                break
        else:
            found.add('<' + name + '>')
    return found


def header_sides(path):
    """For each pair of CONFLICTING_HEADERS, which side <path> reads."""
    inc = includes(path)
    return {(i, side) for i, pair in enumerate(CONFLICTING_HEADERS)
            for side, names in enumerate(pair)
            if inc & ({names} if isinstance(names, str) else set(names))}


def header_conflict(earlier, sides):
    return any((i, 1 - side) in earlier for i, side in sides)


def directives(path):
    lines = open(path, errors='replace').read().split('\n')
    return ({re.sub(r'\s', '', l[len('using namespace '):].split(';')[0])
             for l in lines if l.startswith('using namespace ')},
            any(re.match(r'#[ \t]*(define|pragma GCC)[ \t]', l) for l in lines))


class Source:
    def __init__(self, rel):
        self.rel = rel
        path = os.path.join(ROOT, rel)
        self.local = file_local_names(path)
        self.using, self.macros = directives(path)
        self.sides = header_sides(path)
        self.used = identifiers(path)


class Batch:
    def __init__(self):
        self.sources, self.names, self.leaked, self.headers, self.closed = [], set(), set(), set(), False

    def admits(self, s, size):
        """Whether <s> may follow the batch's sources (see the cuts above)."""
        return not (len(self.sources) == size or self.closed or clashes(self.names, s.local)
                    or hidden(self.names, s.used, s.local) or not self.leaked <= s.using
                    or header_conflict(self.headers, s.sides))

    def add(self, s):
        self.sources.append(s.rel)
        self.names |= s.local
        self.leaked |= s.using
        self.headers |= s.sides
        self.closed = s.macros


def in_order(sources, size):
    """The batches of <sources> in their order: a new one at every cut."""
    batches = []
    for s in sources:
        if not batches or not batches[-1].admits(s, size):
            batches.append(Batch())
        batches[-1].add(s)
    return batches


def first_fit(sources, size):
    """Each source ends the first batch that admits it, or starts one.
    Sources with macros come last, and sources with fewer using-directives
    before those with more, so that one whose directives include another's
    can follow it."""
    batches = []
    for s in sorted(sources, key=lambda s: (s.macros, len(s.using))):
        b = next((b for b in batches if b.admits(s, size)), None)
        if b is None:
            b = Batch()
            batches.append(b)
        b.add(s)
    return batches


def write_batches(build, size):
    rows = []
    for root, _, files in sorted(os.walk(build)):
        if not root.endswith('.unity') or 'sources.txt' not in files:
            continue
        target = os.path.basename(root)[:-len('.unity')]
        sources = [Source(l) for l in open(os.path.join(root, 'sources.txt')).read().split('\n') if l]
        # Sources may be grouped out of their order. A test program's
        # start-up mostly registers its tests, and the order only changes
        # the order in which they are listed. A library's static objects are
        # then constructed in another order, so none may read another
        # source's static objects while it is constructed (a function-local
        # static serves where one needs another's).
        batches = min((in_order(sources, size), first_fit(sources, size)), key=len)
        rows += [' '.join([target] + b.sources) for b in batches if len(b.sources) > 1]
    with open(os.path.join(ROOT, 'cmake', 'UnityBatches.txt'), 'w') as f:
        f.write('# The batches of the unity build (see tavrin_unity in TavrinTargets.cmake),\n'
                '# one a line: the target, then its sources in the order the batch reads\n'
                '# them. Written by scripts/unity-check.py --batches.\n')
        for r in sorted(rows):
            f.write(r + '\n')
    print(f'{len(rows)} batches')


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == '--batches':
        write_batches(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 8)
    else:
        sys.exit(__doc__)
