"""The include graph against the layers drawn in README.md (Architecture):
every project include points to a lower layer, to its own layer, or to a leaf;
leaves include nothing of the program. Prints each arrow against the layers
and fails when there is one."""
import os
import re
import sys

# Layer of each directory, top to bottom.
LAYERS = {'shell': 7, 'tools': 7, 'protocol': 6, 'search': 5, 'book': 4, 'pgn': 4, 'eval': 3, 'movegen': 2,
          'board': 1, 'log': 0, 'config': 0}
# Files that include nothing of the program but other leaves, and may be used
# from any layer (a leaf header's own source file is a leaf too).
LEAVES = {'board/timer.h', 'config/config.h', 'log/logfile.h', 'log/output.h'}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def arrows(root):
    found = []
    for directory, layer in sorted(LAYERS.items()):
        path = os.path.join(root, directory)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.cpp', '.h')):
                continue
            source = directory + '/' + name
            with open(os.path.join(root, source)) as f:
                includes = INCLUDE.findall(f.read())
            for target in includes:
                top = target.split('/')[0]
                if top not in LAYERS:
                    continue
                if source in LEAVES or source[:-4] + '.h' in LEAVES:
                    if target not in LEAVES:
                        found.append('leaf %s includes %s' % (source, target))
                elif target not in LEAVES and LAYERS[top] > layer:
                    found.append('%s -> %s' % (source, target))
    return found


if __name__ == '__main__':
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    against = arrows(root)
    for arrow in against:
        print(arrow)
    print('%d includes against the layers' % len(against))
    sys.exit(1 if against else 0)
