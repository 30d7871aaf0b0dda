"""The include graph against the layers drawn in README.md (Architecture):
every project include points to a lower layer, to its own layer, or to a leaf;
leaves include nothing of the program but other leaves. The layers and the
leaves are read from the README itself, so that the drawing and this check
cannot disagree. Prints each arrow against the layers and fails when there is
one, or when the drawing leaves out a folder of the program."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A line of the drawing that names a layer: its folders, then the description.
LAYER_LINE = re.compile(r'^    ((?:[a-z0-9_]+/)(?:, [a-z0-9_]+/)*)\s{2,}\S')
# Folders that hold no part of the program.
NOT_PROGRAM = {'tests', 'build'}


def architecture(readme):
    """The Architecture section of the README, without its heading."""
    match = re.search(r'^## Architecture\n(.*?)(?=^## )', readme, re.M | re.S)
    if not match:
        raise SystemExit('README.md has no Architecture section')
    return match.group(1)


def drawn_layers(section):
    """Layer of each folder in the drawing: the top line highest, the bottom line 0."""
    rows = [[name.strip().rstrip('/') for name in m.group(1).split(',')]
            for m in map(LAYER_LINE.match, section.splitlines()) if m]
    layers = {}
    for height, row in enumerate(reversed(rows)):
        for folder in row:
            layers[folder] = height
    return layers


def drawn_leaves(section, root):
    """The files the README names as leaves: a folder stands for all its files."""
    match = re.search(r'^- Leaves\b(.*?)(?=^- |^\S|\Z)', section, re.M | re.S)
    if not match:
        raise SystemExit('README.md names no leaves in its Architecture section')
    leaves = set()
    # Paths only: a folder ends in "/", a file is named within its folder.
    for name in re.findall(r'`([a-z0-9_]+/[a-z0-9_/.]*)`', match.group(1)):
        if name.endswith('/'):
            folder = name.rstrip('/')
            leaves.update(folder + '/' + f for f in os.listdir(os.path.join(root, folder))
                          if f.endswith(('.cpp', '.h')))
        else:
            leaves.add(name)
    return leaves


def program_folders(root):
    return sorted(d for d in os.listdir(root)
                  if d not in NOT_PROGRAM and os.path.isdir(os.path.join(root, d))
                  and any(f.endswith(('.cpp', '.h')) for f in os.listdir(os.path.join(root, d))))


def arrows(root, layers, leaves):
    found = ['%s/ is not in the drawing' % d for d in program_folders(root) if d not in layers]
    found += ['leaf %s does not exist' % leaf for leaf in sorted(leaves)
              if not os.path.isfile(os.path.join(root, leaf))]
    for directory, layer in sorted(layers.items()):
        path = os.path.join(root, directory)
        if not os.path.isdir(path):
            found.append('%s/ of the drawing does not exist' % directory)
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.cpp', '.h')):
                continue
            source = directory + '/' + name
            with open(os.path.join(root, source)) as f:
                includes = INCLUDE.findall(f.read())
            # A leaf header's own source file is a leaf too.
            is_leaf = source in leaves or source[:-4] + '.h' in leaves
            for target in includes:
                top = target.split('/')[0]
                if top not in layers:
                    continue
                if is_leaf:
                    if target not in leaves:
                        found.append('leaf %s includes %s' % (source, target))
                elif target not in leaves and layers[top] > layer:
                    found.append('%s -> %s' % (source, target))
    return found


if __name__ == '__main__':
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, 'README.md')) as f:
        section = architecture(f.read())
    layers = drawn_layers(section)
    leaves = drawn_leaves(section, root)
    against = arrows(root, layers, leaves)
    for arrow in against:
        print(arrow)
    print('%d layers, %d leaves, %d includes against the layers' % (len(set(layers.values())), len(leaves),
                                                                     len(against)))
    sys.exit(1 if against else 0)
