#!/usr/bin/env python3
"""The layering check sees an include in every form the build accepts: the
quoted form, the angled form <area/name.h> and a path that climbs out of
the file's folder ("../area/name.h"); a wrong include in any of them is a
fault, a right one is not.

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
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
