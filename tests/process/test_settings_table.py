"""The table of settings in the README against the program: the options that
"uci" and "protover 2" announce are exactly the table's, with its kinds,
defaults and ranges, and each key of vantrel.ini reaches the option it names."""
import os
import re
import unittest

from vantrel_process import ROOT, EngineProcess

TIMEOUT = 30
HEADER = '| Key | UCI option | XBoard option | Kind | Default | Range | Meaning |'


def settings_table():
    """The README's rows: dicts of key, uci, xboard (None where there is no
    such name), kind, default and range ((low, high) or None)."""
    with open(os.path.join(ROOT, 'README.md'), encoding='utf-8') as f:
        lines = f.read().split('\n')
    start = lines.index(HEADER) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith('|'):
            break
        cells = [cell.strip() for cell in line.strip('|').split('|')]

        def name(cell):
            # `Name` is an option; a name in parentheses is a command of the protocol.
            m = re.fullmatch(r'`([^`]+)`', cell)
            return m.group(1) if m else None

        default = cells[4]
        m = re.fullmatch(r'`([^`]*)`', default)
        default = m.group(1) if m else '' if default == 'empty' else default
        span = re.fullmatch(r'(-?\d+)\.\.(-?\d+)', cells[5])
        rows.append({'key': name(cells[0]), 'uci': name(cells[1]), 'xboard': name(cells[2]), 'kind': cells[3],
                     'default': default, 'range': (int(span.group(1)), int(span.group(2))) if span else None})
    return rows


def uci_line(row, value):
    if row['kind'] == 'spin':
        return 'option name %s type spin default %s min %d max %d' % ((row['uci'], value) + row['range'])
    if row['kind'] == 'check':
        return 'option name %s type check default %s' % (row['uci'], 'true' if value == '1' else 'false')
    if row['kind'] == 'file':
        return 'option name %s type string default %s' % (row['uci'], value)
    return 'option name %s type button' % row['uci']


def feature_line(row, value):
    if row['kind'] == 'spin':
        return 'feature option="%s -spin %s %d %d"' % ((row['xboard'], value) + row['range'])
    if row['kind'] in ('check', 'file'):
        return 'feature option="%s -%s %s"' % (row['xboard'], row['kind'], value)
    return 'feature option="%s -button"' % row['xboard']


def other_value(row):
    """A value for the row's key that differs from its default."""
    if row['kind'] == 'spin':
        low, high = row['range']
        return str(low if int(row['default']) != low else int(row['default']) + 1)
    if row['kind'] == 'check':
        return '0' if row['default'] == '1' else '1'
    return 'other-%s.bin' % row['key'].lower()


class SettingsTableTest(unittest.TestCase):
    def announced(self, ini):
        """The option lines of "uci" and the option features of "protover 2"."""
        found = []
        for first, last, prefix in (('uci', 'uciok', 'option '), ('xboard\nprotover 2', 'feature done=1',
                                                                   'feature option=')):
            engine = EngineProcess('vantrel-settings-', TIMEOUT, ini=ini)
            self.addCleanup(engine.cleanup)
            engine.read_line()
            engine.send(first)
            found.append([line for line in engine.read_until(last) if line.startswith(prefix)])
            engine.quit()
        return found

    def test_the_protocols_announce_exactly_the_settings_of_the_readme(self):
        rows = settings_table()
        self.assertGreater(len(rows), 10)
        uci, xboard = self.announced(None)
        self.assertEqual(sorted(uci), sorted(uci_line(row, row['default']) for row in rows if row['uci']))
        self.assertEqual(sorted(xboard),
                         sorted(feature_line(row, row['default']) for row in rows if row['xboard']))

    def test_each_key_of_the_settings_file_reaches_its_options(self):
        rows = [row for row in settings_table() if row['key'] and (row['uci'] or row['xboard'])]
        values = {row['key']: other_value(row) for row in rows}
        uci, xboard = self.announced(''.join('%s=%s\n' % item for item in values.items()))
        expected_uci = [uci_line(row, values[row['key']]) for row in rows if row['uci']]
        for line in expected_uci:
            self.assertIn(line, uci)
        for row in rows:
            if not row['xboard']:
                continue
            # XBoard shows what is in force: a book that does not open is off.
            value = '0' if row['key'] == 'Book' else values[row['key']]
            self.assertIn(feature_line(row, value), xboard)


if __name__ == '__main__':
    unittest.main()
