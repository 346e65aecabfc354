#!/usr/bin/env python3
"""Packs a test binary's source files into batches compiled as one translation unit.

  test_batches.py --root SOURCE_DIR --out DIR --name TARGET [--files N] [--lines N] FILE...

Prints the sources to compile, one a line: each batch of two or more files as a generated
file in DIR that includes them, each file left alone as itself. A batch file is written only
when its text changes, so an unchanged batch is not compiled again.

A test file's names with internal linkage (its anonymous namespace, its static functions and
variables) share one scope with the others of its batch: two files are put in one batch only
if no such name of one is also one of the other's, and only if they open the same namespaces
with using-directives (a directive reaches every later file of the batch). A macro a file
defines is undefined after it. The names are found by reading the file's top level; one this
misses makes the batch fail to compile, and compile_batch.sh then compiles its files one by
one, so a miss costs time, never the build.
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


def file_facts(path):
    """The file's top-level names (in any namespace), the names it declares in each named
    namespace, its using-directives, its macros and its length in lines."""
    raw = open(path, encoding='utf-8', errors='replace').read()
    src = strip_comments_and_literals(raw)
    macros = sorted(set(re.findall(r'^[ \t]*#[ \t]*define[ \t]+(\w+)', src, flags=re.M)))
    src = re.sub(r'^[ \t]*#[^\n]*(\\\n[^\n]*)*', '', src, flags=re.M)
    names = set()
    in_namespace = {}  # named namespace ("a::b") -> the names declared in it
    directives = set()
    stack = []  # for each open brace: a namespace's name ('' for an anonymous one) or None
    stmt = ''
    after_body = False  # a struct, class or enum body just closed at the top level

    def top():
        return None not in stack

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
                    stmt = ''
                    continue
                if re.fullmatch(r'extern\s*""', st):
                    stack.append('')
                    stmt = ''
                    continue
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
                    directives.add(m.group(1).lstrip(':'))
                elif after_body and st:
                    declare('int ' + st)  # "} x, y;" after a body: the declarators x and y
                else:
                    declare(st)
                after_body = False
                stmt = ''
            else:
                stmt += tok
        else:
            stmt += tok
    lines = raw.count('\n') + 1
    return names, in_namespace, frozenset(directives), macros, lines


def header_namespaces(root, cache_file):
    """The names each named namespace declares in the project's headers (a cache of each
    header's names, by its time of change, is kept in cache_file)."""
    try:
        with open(cache_file, encoding='utf-8') as f:
            cache = json.load(f)
    except (OSError, ValueError):
        cache = {}
    fresh = {}
    spaces = {}
    for top in ('runtime', 'recomp', 'tests', 'tools'):
        for dirpath, _, filenames in os.walk(os.path.join(root, top)):
            for fn in filenames:
                if not fn.endswith(('.h', '.hpp')):
                    continue
                path = os.path.join(dirpath, fn)
                stamp = os.stat(path).st_mtime_ns
                entry = cache.get(path)
                if not entry or entry[0] != stamp:
                    entry = [stamp, {k: sorted(v) for k, v in file_facts(path)[1].items()}]
                fresh[path] = entry
                for ns, ns_names in entry[1].items():
                    spaces.setdefault(ns, set()).update(ns_names)
    if fresh != cache:
        with open(cache_file, 'w', encoding='utf-8') as f:
            json.dump(fresh, f)
    return spaces


def pack(files, spaces, max_files, max_lines):
    """First fit in name order: each file into the first batch it fits in. A file fits a
    batch if none of its names (its own, and those its using-directives bring in) is one of
    the batch's, unless both bring it in from the same namespace; a directive of a namespace
    whose names are not known (a library's) keeps a file to batches with the same ones."""
    batches = []
    for path, (names, in_namespace, directives, _, lines) in files:
        for ns, ns_names in in_namespace.items():
            spaces.setdefault(ns, set()).update(ns_names)
    for path, (names, _, directives, _, lines) in files:
        known = {d for d in directives if d in spaces}
        unknown = directives - known
        brought = {}
        for d in known:
            for n in spaces[d]:
                brought.setdefault(n, set()).add(d)
        for b in batches:
            if len(b['files']) >= max_files or b['lines'] + lines > max_lines or b['unknown'] != unknown:
                continue
            if names & b['names'] or names & b['brought'].keys() or b['names'] & brought.keys():
                continue
            if any(b['brought'][n] != via for n, via in brought.items() if n in b['brought']):
                continue
            break
        else:
            b = {'files': [], 'names': set(), 'brought': {}, 'unknown': unknown, 'lines': 0}
            batches.append(b)
        b['files'].append(path)
        b['names'] |= names
        for n, via in brought.items():
            b['brought'].setdefault(n, set()).update(via)
        b['lines'] += lines
    return [b['files'] for b in batches]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--name', required=True)
    ap.add_argument('--files', type=int, default=8)
    ap.add_argument('--lines', type=int, default=4000)
    ap.add_argument('sources', nargs='*')
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    facts = {}
    for s in sorted(args.sources):
        facts[s] = file_facts(s)
    os.makedirs(args.out, exist_ok=True)
    if args.files > 1:
        spaces = header_namespaces(root, os.path.join(args.out, 'header_names.json'))
        batches = pack(sorted(facts.items()), spaces, args.files, args.lines)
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
        for path in batch:
            rel = os.path.relpath(os.path.abspath(path), root)
            text.append('#include "%s"' % rel)
            text.extend('#undef %s' % m for m in facts[path][3])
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
