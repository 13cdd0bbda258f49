#!/usr/bin/env python3
"""The layering check sees an include in every form the build accepts: the
quoted form, the angled form <area/name.h> and a path that climbs out of
the file's folder ("../area/name.h"); a wrong include in any of them is a
fault, a right one is not. And on a small house, each kind of fault in
each kind of file is seen: one change at a time, each with the one fault it
makes (or none, where the change is sound).

    house_rules_test.py
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import house_rules  # noqa: E402


def checkout(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


def main():
    cases = [
        # (the include line in engine/src/core/early.cpp, the fault it gives)
        ('#include "detect/late.h"',
         'engine/src/core/early.cpp includes detect/late.h: '
         'engine/core may not include engine/detect'),
        ('#include <detect/late.h>',
         'engine/src/core/early.cpp includes detect/late.h: '
         'engine/core may not include engine/detect'),
        ('#include "../detect/late.h"',
         'engine/src/core/early.cpp includes ../detect/late.h: '
         'engine/core may not include engine/detect'),
        ('#  include   <jobs/server_side.h>',
         'engine/src/core/early.cpp includes jobs/server_side.h: '
         'engine/core may not include server/jobs'),
        ('#include "../../../server/src/jobs/server_side.h"',
         'engine/src/core/early.cpp includes ../../../server/src/jobs/server_side.h: '
         'engine/core may not include server/jobs'),
        ('#include <vector>', None),
        ('#include "../core/base.h"', None),
        ('#include <core/base.h>', None),
        ('// #include <detect/late.h>', None),
    ]
    failures = 0
    for line, fault in cases:
        with tempfile.TemporaryDirectory() as root:
            checkout(root, {
                'engine/src/core/base.h': '#pragma once\n',
                'engine/src/core/early.cpp': line + '\n',
                'engine/src/detect/late.h': '#pragma once\n#include "core/base.h"\n',
                'server/src/jobs/server_side.h': '#pragma once\n',
            })
            got = house_rules.find_faults(root)
            want = [fault] if fault else []
            if got != want:
                print('FAIL  %s: got %r, want %r' % (line, got, want))
                failures += 1
    # A circle closed through the angled form counts as one.
    with tempfile.TemporaryDirectory() as root:
        checkout(root, {
            'engine/src/core/a.h': '#pragma once\n#include <core/b.h>\n',
            'engine/src/core/b.h': '#pragma once\n#include "../core/a.h"\n',
        })
        got = house_rules.find_faults(root)
        if got != ['a circle of includes: engine/src/core/a -> engine/src/core/b']:
            print('FAIL  circle: got %r' % got)
            failures += 1
    failures += mutations()
    return 1 if failures else 0


# A small house with no fault: two engine areas, server areas of three
# floors, a test helper, the fuzz targets, a tool and a benchmark.
HOUSE = {
    'engine/src/core/base.h': '#pragma once\nnamespace ostrel {\nint base();\n}\n',
    'engine/src/core/base.cpp': '#include "core/base.h"\nnamespace ostrel {\nint base() { return 1; }\n}\n',
    'engine/src/core/tests/helper.h': '#pragma once\n#include "core/base.h"\n',
    'engine/src/detect/late.h': '#pragma once\n#include "core/base.h"\nnamespace ostrel {\n'
                                'struct Late {\n  int n;\n};\nint late();\n}\n',
    'engine/src/detect/late.cpp': '#include "detect/late.h"\nnamespace ostrel {\n'
                                  'int late() { return base(); }\n}\n',
    'engine/fuzz/detect_fuzz.cpp': '#include "core/tests/helper.h"\n#include "detect/late.h"\n',
    'server/src/jobs/job.h': '#pragma once\n#include "detect/late.h"\n',
    'server/src/web/command_endpoint.h': '#pragma once\n#include "jobs/job.h"\n',
    'server/src/boot/server.h': '#pragma once\n#include "web/command_endpoint.h"\n',
    'server/fuzz/web_fuzz.cpp': '#include "web/command_endpoint.h"\n',
    'tools/tool.cpp': '#include "boot/server.h"\n#include "jobs/job.h"\n#include "texts.h"\n',
    'bench/texts.h': '#pragma once\n',
    'bench/bench.cpp': '#include "../engine/src/core/tests/helper.h"\n#include "boot/server.h"\n',
}

# (what the change shows, {file: its new text}, the fault it makes or None)
MUTATIONS = [
    ('an upward include in a .inc file',
     {'engine/src/core/table.inc': '#include "detect/late.h"\n'},
     'engine/src/core/table.inc includes detect/late.h: engine/core may not include engine/detect'),
    ('an upward include in a .hpp file',
     {'engine/src/core/view.hpp': '#pragma once\n#include <detect/late.h>\n'},
     'engine/src/core/view.hpp includes detect/late.h: engine/core may not include engine/detect'),
    ('a circle closed by a .inc file included by its bare name',
     {'engine/src/core/table.inc': '#include "core/base.h"\n',
      'engine/src/core/base.h': '#pragma once\n#include "table.inc"\n'},
     'a circle of includes: engine/src/core/base -> engine/src/core/table'),
    ('an engine area the rules do not name, including the server',
     {'engine/src/extras/extra.cpp': '#include "jobs/job.h"\n'},
     'engine/src/extras: a place the house rules do not name'),
    ('a server area the rules do not name',
     {'server/src/gateway/gateway.h': '#pragma once\n'},
     'server/src/gateway: a place the house rules do not name'),
    ('a C++ folder of engine/ that is neither an area nor the fuzz targets',
     {'engine/helpers/helper.cpp': '#include "core/base.h"\n'},
     'engine/helpers: a place the house rules do not name'),
    ('the fetched libraries are not read',
     {'engine/onnxruntime/linux-x64/include/api.h': '#include "jobs/job.h"\n'}, None),
    ('a tool including the page\'s command endpoint',
     {'tools/tool.cpp': '#include "web/command_endpoint.h"\n'},
     'tools/tool.cpp includes web/command_endpoint.h: tools may not include server/web'),
    ('a tool including a test helper',
     {'tools/tool.cpp': '#include "../engine/src/core/tests/helper.h"\n'},
     'tools/tool.cpp includes ../engine/src/core/tests/helper.h: tools may not include a file '
     'of tests/'),
    ('a tool including a fuzz target\'s header',
     {'engine/fuzz/page.h': '#pragma once\n', 'tools/tool.cpp': '#include "../engine/fuzz/page.h"\n'},
     'tools/tool.cpp includes ../engine/fuzz/page.h: tools may not include engine/fuzz'),
    ('an engine source including a test helper',
     {'engine/src/detect/late.cpp': '#include "core/tests/helper.h"\n'},
     'engine/src/detect/late.cpp includes core/tests/helper.h: engine/detect may not include a '
     'file of tests/'),
    ('an engine fuzz target including the server',
     {'engine/fuzz/detect_fuzz.cpp': '#include "jobs/job.h"\n'},
     'engine/fuzz/detect_fuzz.cpp includes jobs/job.h: engine/fuzz may not include server/jobs'),
    ('an engine area including an engine fuzz target\'s header',
     {'engine/fuzz/page.h': '#pragma once\n', 'engine/src/detect/late.h': '#include "../../fuzz/page.h"\n'},
     'engine/src/detect/late.h includes ../../fuzz/page.h: engine/detect may not include engine/fuzz'),
    ('a benchmark including a tool',
     {'tools/tool.h': '#pragma once\n', 'bench/bench.cpp': '#include "../tools/tool.h"\n'},
     'bench/bench.cpp includes ../tools/tool.h: bench may not include tools'),
    ('a forward declaration inside a one-line namespace',
     {'engine/src/core/base.h': '#pragma once\nnamespace ostrel { struct Late; }\n'},
     'engine/src/core/base.h declares Late ahead, a type of engine/detect'),
    ('a forward declaration after another on its line',
     {'engine/src/core/base.h': '#pragma once\nnamespace ostrel {\nclass Base; struct Late;\n}\n'},
     'engine/src/core/base.h declares Late ahead, a type of engine/detect'),
    ('a forward declaration in a .hpp file',
     {'engine/src/core/view.hpp': 'struct Late;\n'},
     'engine/src/core/view.hpp declares Late ahead, a type of engine/detect'),
    ('a friend and a forward declaration of an allowed type are sound',
     {'engine/src/detect/other.h': 'namespace ostrel { struct Base; }\nclass X { friend class Y; };\n'},
     None),
    ('a function declared in one file\'s header, defined in another\'s source that calls back',
     {'engine/src/detect/a.h': '#pragma once\nnamespace ostrel {\nint from_b();\nint of_a();\n}\n',
      'engine/src/detect/a.cpp': '#include "detect/a.h"\nnamespace ostrel {\n'
                                 'int of_a() { return from_b(); }\n}\n',
      'engine/src/detect/b.cpp': '#include "detect/a.h"\nnamespace ostrel {\n'
                                 'int from_b() { return 2; }\nint b_too() { return of_a(); }\n}\n'},
     'a circle of includes and uses: engine/src/detect/a -> engine/src/detect/b'),
    ('the same, the use in a table outside any function',
     {'engine/src/detect/a.h': '#pragma once\nnamespace ostrel {\nint from_b();\nint of_a();\n}\n',
      'engine/src/detect/a.cpp': '#include "detect/a.h"\nnamespace ostrel {\n'
                                 'int of_a() { return 1; }\n'
                                 'int (*const kTable[])() = {from_b};\n}\n',
      'engine/src/detect/b.cpp': '#include "detect/a.h"\nnamespace ostrel {\n'
                                 'int from_b() { return of_a(); }\n}\n'},
     'a circle of includes and uses: engine/src/detect/a -> engine/src/detect/b'),
    ('a header of declarations defined elsewhere, never used back, is sound',
     {'engine/src/detect/steps.h': '#pragma once\nnamespace ostrel {\nint step_one();\n}\n',
      'engine/src/detect/one.cpp': '#include "detect/steps.h"\nnamespace ostrel {\n'
                                   'int step_one() { return 1; }\n}\n',
      'engine/src/detect/run.cpp': '#include "detect/steps.h"\nnamespace ostrel {\n'
                                   'int run() { return step_one(); }\n}\n'},
     None),
    ('a function of an unnamed namespace with the name of another file\'s is its own',
     {'engine/src/detect/late.cpp': '#include "detect/late.h"\nnamespace ostrel {\n'
                                    'namespace {\nint base() { return late(); }\n}\n}\n'},
     None),
    ('a circle of includes through a .hpp file',
     {'engine/src/core/view.hpp': '#pragma once\n#include "core/base.h"\n',
      'engine/src/core/base.h': '#pragma once\n#include "core/view.hpp"\n'},
     'a circle of includes: engine/src/core/base -> engine/src/core/view'),
]


def mutations():
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        checkout(root, HOUSE)
        got = house_rules.find_faults(root)
        if got:
            print('FAIL  the sound house: got %r' % got)
            failures += 1
    for what, change, fault in MUTATIONS:
        with tempfile.TemporaryDirectory() as root:
            checkout(root, HOUSE)
            checkout(root, change)
            got = house_rules.find_faults(root)
            want = [fault] if fault else []
            if got != want:
                print('FAIL  %s: got %r, want %r' % (what, got, want))
                failures += 1
    return failures


if __name__ == '__main__':
    sys.exit(main())
