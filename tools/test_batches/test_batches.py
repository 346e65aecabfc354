#!/usr/bin/env python3
"""Packs a test binary's source files into batches compiled as one translation unit.

  test_batches.py --root SOURCE_DIR --out DIR --name TARGET [--files N] [--lines N] FILE...

Prints the sources to compile as a CMake list: each batch of two or more files as a generated
file in DIR that includes them, each file left alone as itself. A batch file is written only
when its text changes, so an unchanged batch is not compiled again.

The files of one batch share one scope: the names each declares at its top level (in its
anonymous namespace or any other, static or not), the names its using-directives bring in
(also those of the namespaces it opens, and through the directives inside those) and the
file-scope names of the project headers it includes (a generated guest-data header's from
its manifest). Two files are put in one batch only if none of these clash: a name one file
declares or sees that the other declares or brings in from elsewhere. A directive of a
namespace whose names are not known (a library's) keeps a file to batches with the same
ones. A test file that declares nothing another file uses (its code in its anonymous
namespace, or internal at file scope: see file_facts) and whose includes all come first is
compiled in a namespace of its own, named after it, with the includes of every such file of
the batch made before them: its names then clash with no other file's, and such files are
batched by their number and length only. A macro a file defines is undefined after it. The
names are found by reading the files' top level, not by compiling them; a clash this misses
makes the batch fail to compile, and compile_batch.sh then compiles its files one by one,
so a miss costs time, never the build.
"""
import argparse
import json
import os
import re
import sys

NOT_NAMES = {
    'if', 'for', 'while', 'switch', 'return', 'sizeof', 'namespace', 'else', 'do', 'case',
    'static_assert', 'extern', 'template', 'typename', 'operator', 'decltype', 'alignof',
    'noexcept', 'const', 'constexpr', 'static', 'inline', 'struct', 'class', 'enum', 'union',
    'unsigned', 'signed', 'int', 'char', 'void', 'bool', 'auto', 'long', 'short', 'float',
    'double', 'volatile', 'thread_local', 'mutable', 'explicit', 'default', 'delete',
}
# Statements at the top level that declare no file-local name of their own.
MACRO_CALL = re.compile(r'(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P|'
                        r'INSTANTIATE_TYPED_TEST_SUITE_P|TYPED_TEST_SUITE|MATCHER|MATCHER_P\d?|'
                        r'ACTION|ACTION_P\d?|GTEST_\w+)\s*\(')


LEXEME = re.compile(r'//[^\n]*|/\*.*?\*/|\bR"([^(\s]*)\(.*?\)\1"|'
                    r'"(?:\\.|[^"\\\n])*"|' + r"'(?:\\.|[^'\\\n])*'", re.S)


def strip_comments_and_literals(src):
    def blank(m):
        t = m.group(0)
        if t.startswith('//'):
            return ''
        if t.startswith('/*'):
            return ' '
        return "''" if t.startswith("'") else '""'
    return LEXEME.sub(blank, src)


def declared_names(stmt, names):
    """Adds the names a top-level statement declares."""
    st = ' '.join(stmt.split())
    if not st or MACRO_CALL.match(st):
        return
    st = re.sub(r'^template\s*<[^{;]*?>\s*', '', st)
    st = re.sub(r'\[\[[^\]]*\]\]\s*', '', st)
    m = re.match(r'using\s+(\w+)\s*=', st)
    if m:
        names.add(m.group(1))
        return
    m = re.match(r'using\s+(?!namespace\b)[\w:]*::(\w+)$', st)
    if m:
        names.add(m.group(1))
        return
    if st.startswith('using ') or st.startswith('extern "'):
        return
    m = re.match(r'(?:typedef\s.*?)(\w+)\s*$', st)
    if m and st.startswith('typedef'):
        names.add(m.group(1))
        return
    m = re.match(r'(?:(?:static|constexpr|const|inline)\s+)*(struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)?', st)
    if m:
        if m.group(2):
            names.add(m.group(2))
        if m.group(1).startswith('enum'):
            body = st[st.find('{') + 1:] if '{' in st else ''
            for e in re.findall(r'(?:^|,)\s*(\w+)', body):
                names.add(e)
        # "struct X { ... } x;" declares x too: what follows the body is taken below.
        return
    # Declarators: the name before "(", "=", "[", "{" or the end, for each comma-separated one
    # at depth zero.
    depth = 0
    part = ''
    parts = []
    for ch in st:
        if ch in '(<[{':
            depth += 1
        elif ch in ')>]}':
            depth -= 1
        if ch == ',' and depth == 0:
            parts.append(part)
            part = ''
        else:
            part += ch
    parts.append(part)
    for k, p in enumerate(parts):
        p = p.split('=')[0]
        m = re.match(r'(.*?)(~?\w+)\s*(\(|\[|\{|$)', p.strip()) if k else \
            re.match(r'(.*?)\b(\w+)\s*(\(|\[|\{|$)', p.strip())
        if not m:
            continue
        name = m.group(2)
        if name in NOT_NAMES or name.startswith('~'):
            continue
        if k == 0 and not m.group(1).strip():
            continue  # a call or an expression, not a declaration
        if re.search(r'::\s*$', m.group(1)):
            continue  # the definition of a member or of another namespace's name
        names.add(name)


# A statement at file scope that keeps its meaning inside a namespace of its own: a test
# macro, a using-declaration or directive, a type alias, an internal name (static, constexpr,
# const) or a type's definition.
FILE_LOCAL = re.compile(r'(?:' + MACRO_CALL.pattern + r'|(?:inline\s+)?(?:static|constexpr|const)\b|'
                        r'using\b|typedef\b|(?:struct|class|union|enum)\b)')


def own_scope_includes(src):
    """The includes of a file that can be compiled in a namespace of its own, or None: every
    preprocessor line an include, a pragma or a macro defined after the last include, and
    every include before the first line of code (the includes are then made first, outside
    the namespace, and the file's own includes of them do nothing)."""
    includes = []
    code = False
    for line in src.split('\n'):
        t = line.strip()
        if not t:
            continue
        m = re.match(r'#\s*(\w+)\s*(.*)', t)
        if not m:
            code = True
            continue
        if m.group(1) == 'include':
            if code or not re.fullmatch(r'"[^"]+"|<[^>]+>', m.group(2)):
                return None
            includes.append(m.group(2))
        elif m.group(1) == 'define':
            code = True
        elif m.group(1) not in ('pragma', 'undef'):
            return None
    return includes


def file_facts(path):
    """The file's top-level names (in any namespace), the names it declares in each named
    namespace, the using-directives in each named namespace, its own using-directives (at
    file scope), its macros, its length in lines and, if the file can be compiled inside a
    namespace of its own (it declares nothing that another file could use: every statement
    at file scope is in its anonymous namespace or a FILE_LOCAL one, and it opens no named
    namespace), its includes (own_scope_includes), else None."""
    raw = open(path, encoding='utf-8', errors='replace').read()
    src = strip_comments_and_literals(raw)
    macros = sorted(set(re.findall(r'^[ \t]*#[ \t]*define[ \t]+(\w+)', src, flags=re.M)))
    # Comments become blank lines, literals stay (the includes' names are literals).
    own_includes = own_scope_includes(LEXEME.sub(
        lambda m: '\n' * m.group(0).count('\n') if m.group(0).startswith('/') else m.group(0), raw))
    own = own_includes is not None
    src = re.sub(r'^[ \t]*#[^\n]*(\\\n[^\n]*)*', '', src, flags=re.M)
    names = set()
    in_namespace = {}  # named namespace ("a::b") -> the names declared in it
    uses = {}  # named namespace -> the namespaces its using-directives name
    opened = set()  # the named namespaces the file opens
    directives = set()
    stack = []  # for each open brace: a namespace's name ('' for an anonymous one) or None
    stmt = ''
    after_body = False  # a struct, class or enum body just closed at the top level

    def top():
        return None not in stack

    def file_local(st):
        # Inside the anonymous namespace anything is; at file scope only FILE_LOCAL statements.
        return bool(stack) or not st or bool(FILE_LOCAL.match(st))

    def declare(st):
        found = set()
        declared_names(st, found)
        names.update(found)
        path = '::'.join(n for n in stack if n)
        if path and found:
            in_namespace.setdefault(path, set()).update(found)

    for tok in re.finditer(r'[{};]|[^{};]+', src):
        tok = tok.group(0)
        if tok == '{':
            st = ' '.join(stmt.split())
            if top():
                m = re.fullmatch(r'(?:inline\s+)?namespace(?:\s+([\w:]+))?', st)
                if m:
                    stack.append(m.group(1) or '')
                    if m.group(1):
                        opened.add('::'.join(n for n in stack if n))
                        own = False
                    stmt = ''
                    continue
                if re.fullmatch(r'extern\s*""', st):
                    stack.append('')
                    own = False
                    stmt = ''
                    continue
                own = own and file_local(st)
                declare(st)
                after_body = bool(re.match(r'(?:(?:static|constexpr|const|typedef)\s+)*(struct|class|union|enum)\b', st))
                stack.append(None)
                # An enum's body is kept for its enumerators.
                stmt = st + ' {' if re.match(r'(?:\w+\s+)*enum\b', st) else ''
                continue
            stack.append(None)
            stmt += tok
        elif tok == '}':
            if stack:
                stack.pop()
            if top():
                if re.match(r'(?:\w+\s+)*enum\b', stmt.lstrip()):
                    declare(stmt)
                stmt = ''
            else:
                stmt += tok
        elif tok == ';':
            if top():
                st = ' '.join(stmt.split())
                m = re.match(r'using\s+namespace\s+([\w:]+)$', st)
                if m:
                    path = '::'.join(n for n in stack if n)
                    if path:
                        uses.setdefault(path, set()).add(m.group(1).lstrip(':'))
                    else:
                        directives.add(m.group(1).lstrip(':'))
                elif after_body and st:
                    declare('int ' + st)  # "} x, y;" after a body: the declarators x and y
                    own = own and bool(stack)
                else:
                    own = own and file_local(st)
                    declare(st)
                after_body = False
                stmt = ''
            else:
                stmt += tok
        else:
            stmt += tok
    lines = raw.count('\n') + 1
    # Code inside a namespace sees what that namespace's using-directives bring in, as code
    # after a directive at file scope does (an opened namespace is marked with "@").
    return (names, in_namespace, uses, frozenset(directives | {'@' + n for n in opened}), macros, lines,
            own_includes if own else None)


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def includes_of(path):
    return INCLUDE.findall(open(path, encoding='utf-8', errors='replace').read())


def manifest_names(path):
    """The names a guest-data manifest's generated header declares (at file scope)."""
    found = set()
    for line in open(path, encoding='utf-8', errors='replace'):
        line = line.strip()
        if line and not line.startswith('#') and '|' in line:
            found.add(line.split('|', 1)[0].strip().upper())
    return found


class Project:
    """The project's headers: the names each named namespace declares in them, the namespaces
    each one's using-directives name, and each header's file-scope names and includes. A
    generated header of guest data ("generated/DIR/NAME.h") is read from its manifest
    (DIR/NAME.manifest). A cache of each header's facts, by its time of change, is kept in
    cache_file."""

    def __init__(self, root, cache_file):
        self.root = root
        try:
            with open(cache_file, encoding='utf-8') as f:
                cache = json.load(f)
        except (OSError, ValueError):
            cache = {}
        fresh = {}
        self.spaces, self.uses, self.headers = {}, {}, {}
        for top in ('runtime', 'recomp', 'tests', 'tools'):
            for dirpath, _, filenames in os.walk(os.path.join(root, top)):
                for fn in filenames:
                    if not fn.endswith(('.h', '.hpp', '.manifest')):
                        continue
                    path = os.path.join(dirpath, fn)
                    rel = os.path.relpath(path, root)
                    stamp = os.stat(path).st_mtime_ns
                    entry = cache.get(rel)
                    if not isinstance(entry, list) or len(entry) != 5 or entry[0] != stamp:
                        if fn.endswith('.manifest'):
                            entry = [stamp, {}, {}, sorted(manifest_names(path)), []]
                        else:
                            facts = file_facts(path)
                            in_ns = set().union(*facts[1].values()) if facts[1] else set()
                            entry = [stamp, {k: sorted(v) for k, v in facts[1].items()},
                                     {k: sorted(v) for k, v in facts[2].items()},
                                     sorted(facts[0] - in_ns), includes_of(path)]
                    fresh[rel] = entry
                    for ns, ns_names in entry[1].items():
                        self.spaces.setdefault(ns, set()).update(ns_names)
                    for ns, used in entry[2].items():
                        self.uses.setdefault(ns, set()).update(used)
                    if fn.endswith('.manifest'):
                        rel = 'generated/' + rel[:-len('.manifest')] + '.h'
                    self.headers[rel] = (set(entry[3]), entry[4])
        if fresh != cache:
            with open(cache_file, 'w', encoding='utf-8') as f:
                json.dump(fresh, f)
        self.closure = {}

    def globals_seen(self, includes):
        """The file-scope names of every project header reached from these includes."""
        seen, found, todo = set(), set(), list(includes)
        while todo:
            h = todo.pop()
            if h in seen or h not in self.headers:
                continue
            seen.add(h)
            names, inner = self.headers[h]
            found |= names
            todo.extend(inner)
        return found


def reached(directive, uses, known):
    """The namespaces a using-directive brings in: the one it names and, through the
    directives inside that one, those they name (a name found inside the namespace first)."""
    found, todo = set(), [directive]
    while todo:
        d = todo.pop()
        if d in found:
            continue
        found.add(d)
        for u in uses.get(d, ()):
            inner = d + '::' + u
            todo.append(inner if inner in known else u)
    return found


def pack(files, project, max_files, max_lines):
    """First fit in name order: each file into the first batch it fits in. A file fits a
    batch if none of its names (its own, and those its using-directives bring in) is one of
    the batch's, unless both bring it in from the same namespace; a directive of a namespace
    whose names are not known (a library's) keeps a file to batches with the same ones.
    A file compiled in a namespace of its own (file_facts) declares no name at file scope,
    and its directives act in its namespace only: what they bring in clashes with the names
    the other files declare or see at file scope, not with what another such file's bring in."""
    batches = []
    spaces, uses = project.spaces, project.uses
    for path, (names, in_namespace, file_uses, directives, _, lines, _) in files:
        for ns, ns_names in in_namespace.items():
            spaces.setdefault(ns, set()).update(ns_names)
        for ns, used in file_uses.items():
            uses.setdefault(ns, set()).update(used)
    for path, (names, _, _, directives, _, lines, own_includes) in files:
        own = own_includes is not None
        if own:
            names = set()
        reach = set()
        for d in directives:
            if d.startswith('@'):
                # The namespace's own names hide the others' inside it; what its directives
                # bring in does not.
                reach |= reached(d[1:], uses, spaces) - {d[1:]}
            else:
                reach |= reached(d, uses, spaces)
        known = {d for d in reach if d in spaces}
        unknown = frozenset(reach - known)
        seen = project.globals_seen(includes_of(path))
        brought = {}
        for d in known:
            for n in spaces[d]:
                brought.setdefault(n, set()).add(d)
        for b in batches:
            if len(b['files']) >= max_files or b['lines'] + lines > max_lines or b['unknown'] != unknown:
                continue
            if names & b['names'] or names & b['brought'].keys() or names & b['brought_own'].keys() \
                    or b['names'] & brought.keys():
                continue
            # The file-scope names of the headers one file includes against what the other
            # declares or brings in.
            if (seen & b['names'] or seen & b['brought'].keys() or seen & b['brought_own'].keys()
                    or b['seen'] & names or b['seen'] & brought.keys()):
                continue
            if any(b['brought'][n] != via for n, via in brought.items() if n in b['brought']):
                continue
            if not own and any(b['brought_own'][n] != via for n, via in brought.items()
                               if n in b['brought_own']):
                continue
            break
        else:
            b = {'files': [], 'names': set(), 'brought': {}, 'brought_own': {}, 'seen': set(),
                 'unknown': unknown, 'lines': 0}
            batches.append(b)
        b['files'].append(path)
        b['names'] |= names
        b['seen'] |= seen
        for n, via in brought.items():
            b['brought_own' if own else 'brought'].setdefault(n, set()).update(via)
        b['lines'] += lines
    return [b['files'] for b in batches]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--name', required=True)
    ap.add_argument('--files', type=int, default=16)
    ap.add_argument('--lines', type=int, default=8000)
    ap.add_argument('sources', nargs='*')
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    facts = {}
    for s in sorted(args.sources):
        facts[s] = file_facts(s)
    os.makedirs(args.out, exist_ok=True)
    if args.files > 1:
        project = Project(root, os.path.join(args.out, 'header_names.json'))
        batches = pack(sorted(facts.items()), project, args.files, args.lines)
    else:
        batches = [[s] for s in sorted(facts)]
    keep = set()
    out = []
    for i, batch in enumerate(batches):
        if len(batch) == 1:
            out.append(batch[0])
            continue
        # Paths from the source folder, found through its include path: the text is the same
        # in every checkout, so the compiler cache serves one checkout's batch to another.
        text = ['// Generated by tools/test_batches/test_batches.py: test files compiled as one.']
        if any(facts[path][6] is not None for path in batch):
            # A file in a namespace of its own is named after it, with the includes of every
            # such file made first (a header beside the file by its path from the source folder).
            seen = set()
            for path in batch:
                if facts[path][6] is None:
                    continue
                here = os.path.dirname(os.path.abspath(path))
                for inc in facts[path][6]:
                    if inc.startswith('"') and os.path.exists(os.path.join(here, inc[1:-1])):
                        inc = '"%s"' % os.path.relpath(os.path.join(here, inc[1:-1]), root)
                    if inc not in seen:
                        seen.add(inc)
                        text.append('#include %s' % inc)
        for path in batch:
            rel = os.path.relpath(os.path.abspath(path), root)
            if facts[path][6] is not None:
                space = 'sk_file_' + re.sub(r'\W', '_', os.path.splitext(rel)[0])
                text.extend(['namespace %s {' % space, '#include "%s"' % rel, '} // namespace %s' % space])
            else:
                text.append('#include "%s"' % rel)
            text.extend('#undef %s' % m for m in facts[path][4])
        text = '\n'.join(text) + '\n'
        batch_file = os.path.join(args.out, '%s_batch%02d.cpp' % (args.name, i))
        keep.add(batch_file)
        old = None
        if os.path.exists(batch_file):
            old = open(batch_file, encoding='utf-8').read()
        if old != text:
            with open(batch_file, 'w', encoding='utf-8') as f:
                f.write(text)
        out.append(batch_file)
    for f in os.listdir(args.out):
        p = os.path.join(args.out, f)
        if f.startswith(args.name + '_batch') and p not in keep:
            os.remove(p)
    sys.stdout.write(';'.join(out))


if __name__ == '__main__':
    main()
