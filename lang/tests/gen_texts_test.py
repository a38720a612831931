#!/usr/bin/env python3
"""The table generator: what it makes of a table and which tables it refuses."""

import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location(
    "gen_texts", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen_texts.py"))
gen_texts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen_texts)
VALID_TAIL = '[tcp]\nother "Not a WinSock error"\n'


def run(table_text):
    """Runs the generator on a table; returns (exit code, stderr, generated C++)."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "test.txt")
        dst = os.path.join(tmp, "test.cpp")
        with open(src, "w", encoding="utf-8") as f:
            f.write(table_text)
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = gen_texts.main(["gen_texts.py", src, dst])
        code = ""
        if os.path.exists(dst):
            with open(dst, encoding="ascii") as f:
                code = f.read()
        return rc, err.getvalue(), code


class Generated(unittest.TestCase):
    def test_texts_become_windows_1252_literals(self):
        rc, err, code = run(
            "# comment\n\n[main]\n3 \"Zählrate\"\n7 \"&Exit\"\n"
            "[second]\n0 \"say \"hi\" \\ now\"\n"
            "[proc]\n0 \" Error, aborted\"\n"
            "[tcp]\n10061 \"Connection refused\"\n0 \"No Error\"\nother \"Not a WinSock error\"\n"
            "[menu]\nStart_S \"Début €\"\n")
        self.assertEqual(rc, 0, err)
        self.assertIn('/*   3 */ "Z\\344hlrate",', code)
        self.assertIn('/*   4 */ nullptr,', code)
        self.assertIn('"say \\"hi\\" \\\\ now"', code)   # inner quotes and backslash kept
        self.assertIn('" Error, aborted"', code)         # the leading blank is part of the text
        self.assertIn('{"Start_S", "D\\351but \\200"}', code)
        self.assertLess(code.index("{0, "), code.index("{10061, "))  # codes sorted

    def test_third_texts_are_kept_sorted_by_their_16_bit_number(self):
        rc, err, code = run(VALID_TAIL + '[third]\n65535 "last"\n0 "Zählrate"\n300 "mid"\n')
        self.assertEqual(rc, 0, err)
        third = code[code.index("kThird[] = {"):]
        self.assertLess(third.index('{0, "Z\\344hlrate"}'), third.index('{300, "mid"}'))
        self.assertLess(third.index('{300, "mid"}'), third.index('{65535, "last"}'))
        self.assertIn("    kThird,\n    3,\n};", code)

    def test_a_table_without_third_texts_has_an_empty_third_table(self):
        rc, err, code = run(VALID_TAIL)
        self.assertEqual(rc, 0, err)
        self.assertIn("const NumberedText *const kThird = nullptr;", code)
        self.assertIn("    kThird,\n    0,\n};", code)


class Refused(unittest.TestCase):
    CASES = [
        ("unknown section", '[extra]\n0 "x"\n' + VALID_TAIL, "unknown section"),
        ("text before a section", '0 "x"\n' + VALID_TAIL, "before the first"),
        ("text without quotes", "[main]\n0 Program\n" + VALID_TAIL, "expected"),
        ("main number past 253", '[main]\n254 "x"\n' + VALID_TAIL, "0..253"),
        ("second number past 255", '[second]\n256 "x"\n' + VALID_TAIL, "0..255"),
        ("procedure number past 51", '[proc]\n52 " x"\n' + VALID_TAIL, "0..51"),
        ("third number past 65535", '[third]\n65536 "x"\n' + VALID_TAIL, "0..65535"),
        ("third number twice", '[third]\n20 "a"\n20 "b"\n' + VALID_TAIL, "twice"),
        ("third text of 256 characters", '[third]\n0 "' + "x" * 256 + '"\n' + VALID_TAIL, "at most 255"),
        ("number that is no number", '[main]\n1a "x"\n' + VALID_TAIL, "not a number"),
        ("number twice", '[main]\n5 "a"\n5 "b"\n' + VALID_TAIL, "twice"),
        ("menu key twice in other case", '[menu]\nStart_S "a"\nSTART_S "b"\n' + VALID_TAIL, "twice"),
        ("menu key without _S", '[menu]\nStart "a"\n' + VALID_TAIL, "_S"),
        ("character outside Windows-1252", '[main]\n0 "\u03a9"\n' + VALID_TAIL, "Windows-1252"),
        ("control character", '[main]\n0 "a\tb"\n' + VALID_TAIL, "control character"),
        ("text of 256 characters", '[main]\n0 "' + "x" * 256 + '"\n' + VALID_TAIL, "at most 255"),
        ("procedure message of 41", '[proc]\n0 " ' + "x" * 40 + '"\n' + VALID_TAIL, "at most 40"),
        ("no text for unknown codes", '[main]\n0 "x"\n', "other"),
    ]

    def test_bad_tables_stop_the_build_with_the_reason(self):
        for name, table, reason in self.CASES:
            with self.subTest(name):
                rc, err, _ = run(table)
                self.assertEqual(rc, 1)
                self.assertIn(reason, err)
                self.assertIn("test.txt", err)

    def test_limits_are_inclusive(self):
        rc, err, _ = run('[main]\n0 "' + "é" * 255 + '"\n[proc]\n0 " ' + "x" * 39 + '"\n' + VALID_TAIL)
        self.assertEqual(rc, 0, err)


if __name__ == "__main__":
    unittest.main()
