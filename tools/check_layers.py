#!/usr/bin/env python3
"""Checks that the source folders stack in layers.

A file includes only its own layer and the layers below it; folders of one layer may include
each other, but no chain of includes between folders may come back to where it started.
Test code (tests/ and bench/ folders) counts as its folder's layer; it may also include the
test support (testing/ folders) of its own top folder, and no other folder's tests. Outside
app/ nothing includes app/ but app/core/. The layers marked "no JUCE" include no JUCE header.

Usage: tools/check_layers.py [source root]. Exits 1 and names every offending include.
"""

import os
import re
import sys
from collections import defaultdict

# Bottom to top: (rank, layer, target, no JUCE, folders). A folder ending in "/**" covers its
# subfolders too, unless one of them has a line of its own; any other folder is only itself.
# tests/ and bench/ folders belong to their parent. Equal ranks are one layer.
LAYERS = [
    (0, "platform", "tv_platform", True, ["platform", "platform/linux"]),
    (1, "platform JUCE part", "tv_platform_juce, tv_testmain", False, ["platform/testing"]),
    (1, "skin generator", "skingen", False, ["skin/**"]),
    (2.0, "cellar/include", "Cellar (public header)", True, ["cellar/include/**"]),
    (2.1, "cellar/engine, cellar/transport", "cellar_engine, cellar_transport", True,
     ["cellar/engine", "cellar/transport"]),
    (2.2, "cellar/schema", "cellar_schema", True, ["cellar/schema"]),
    (2.3, "cellar/procedures", "cellar_procedures", True, ["cellar/procedures"]),
    (2.4, "cellar/procedures/library", "cellar_procedures_library", True, ["cellar/procedures/library"]),
    (2.5, "cellar/procedures/device", "cellar_procedures_device", True, ["cellar/procedures/device"]),
    (2.6, "cellar/testing", "cellar test support", True, ["cellar/testing"]),
    (2.7, "cellar", "Cellar, cellar_bench", True, ["cellar", "cellar/bench/**"]),
    (2.0, "pulsekit", "pulsekit_core, Pulsekit", True, ["pulsekit"]),
    (2.05, "pulsekit/testing", "pulsekit test support", True, ["pulsekit/testing"]),
    (2.0, "meshport", "Meshport", True, ["meshport/**"]),
    (2.0, "filehost", "Filehost", True, ["filehost/**"]),
    (2.0, "installer", "Setupaid, Askbox", True, ["installer/**"]),
    (2.8, "daemons", "Signpost, Quencher", True, ["daemons/**"]),
    (2.9, "ferryman", "Ferryman", True, ["ferryman/**"]),
    (3, "app/core", "tv_app_core", False, ["app/core/**"]),
    (4, "library/model", "tv_library_model", False, ["library/model/**"]),
    (5, "engine/dsp", "tv_engine", False, ["engine/dsp/**"]),
    (6, "engine/reader, engine/probe", "tv_engine", False, ["engine/reader/**", "engine/probe/**"]),
    (6.5, "engine/mixerengine", "tv_engine", False, ["engine/mixerengine/**"]),
    (7, "engine/playengine", "tv_engine", False, ["engine/playengine/**"]),
    (8, "engine/djengine", "tv_engine", False, ["engine/djengine/**"]),
    (8.5, "engine (tests, bench)", "tv_engine_tests, tv_engine_bench", False, ["engine"]),
    (9, "analysis/files", "tv_analysis", False, ["analysis/files/**"]),
    (9.5, "analysis", "tv_analysis", False, ["analysis/**"]),
    (10, "library/client, library/interchange", "tv_library_client, tv_library_interchange", False,
     ["library/client/**", "library/interchange/**"]),
    (11, "library/mediator", "tv_library", False, ["library/mediator/**", "library"]),
    (12, "ui/toolkit", "tv_ui_toolkit", False, ["ui/toolkit/**"]),
    (13, "browse, decks, devices, preferences", "tv_browse, tv_decks, tv_devices, tv_preferences", False,
     ["browse/**", "decks/**", "devices/**", "preferences/**"]),
    (14, "app", "tv_app, tunevault", False, ["app/**"]),
    (14, "renewer", "Renewer", False, ["renewer/**"]),
]

# Single files whose layer is not their folder's: the desktop pieces of platform/ (built into
# tv_platform_juce) keep their paths beside the rest of the OS door.
FILE_LAYERS = {
    "platform/ThreadPriority.h": "platform JUCE part",
    "platform/ThreadPriority.cpp": "platform JUCE part",
    "platform/NativeWindow.h": "platform JUCE part",
    "platform/Volumes.h": "platform JUCE part",
    "platform/linux/LinuxVolumes.cpp": "platform JUCE part",
    "platform/linux/LinuxNativeWindow.cpp": "platform JUCE part",
    "platform/FileBrowser.h": "platform JUCE part",
    "platform/linux/LinuxFileBrowser.cpp": "platform JUCE part",
}

# Test folders whose layer is not their parent's: platform's tests cover both of its targets.
TEST_LAYERS = {"platform/tests": "platform JUCE part"}

# Headers generated into the build folder (cmake/Version.h.in): below everything.
GENERATED = {"tunevault/Version.h": "platform"}

SOURCE_EXTENSIONS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".ipp")
TEST_FOLDERS = ("tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


class Layer:
    def __init__(self, rank, name, target, no_juce):
        self.rank, self.name, self.target, self.no_juce = rank, name, target, no_juce

    def __str__(self):
        return "'%s' (%s)" % (self.name, self.target)


def build_table():
    exact, subtree, by_name = {}, {}, {}
    for rank, name, target, no_juce, folders in LAYERS:
        layer = Layer(rank, name, target, no_juce)
        by_name[name] = layer
        for folder in folders:
            if folder.endswith("/**"):
                subtree[folder[:-3]] = layer
                exact.setdefault(folder[:-3], layer)
            else:
                exact[folder] = layer
    return exact, subtree, by_name


EXACT, SUBTREE, BY_NAME = build_table()


def split_owner(path):
    """(owner folder, test folder or None): the folder a file belongs to, with tests/ and
    bench/ folders counted as their parent's."""
    parts = os.path.dirname(path).split("/")
    for i, part in enumerate(parts):
        if part in TEST_FOLDERS:
            return "/".join(parts[:i]), "/".join(parts[: i + 1])
    return "/".join(parts), None


def layer_of_folder(folder):
    if folder in EXACT:
        return EXACT[folder]
    parts = folder.split("/")
    for i in range(len(parts) - 1, 0, -1):
        prefix = "/".join(parts[:i])
        if prefix in SUBTREE:
            return SUBTREE[prefix]
    return None


def layer_of(path):
    if path in FILE_LAYERS:
        return BY_NAME[FILE_LAYERS[path]]
    if path in GENERATED:
        return BY_NAME[GENERATED[path]]
    owner, test_folder = split_owner(path)
    if test_folder in TEST_LAYERS:
        return BY_NAME[TEST_LAYERS[test_folder]]
    return layer_of_folder(owner)


def is_testing_folder(folder):
    return folder.split("/")[-1] == "testing"


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and not (rel == "." and d.startswith("build")))
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXTENSIONS):
                path = os.path.normpath(os.path.join(rel, name))
                if "/" in path:
                    yield path


def includes_of(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(2)
            here = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if m.group(1) == '"' and os.path.isfile(os.path.join(root, here)):
                yield number, target, here
            elif os.path.isfile(os.path.join(root, target)) or target in GENERATED:
                yield number, target, os.path.normpath(target)
            elif target.startswith("juce_") or target.startswith("juce/"):
                yield number, target, None


def find_cycles(edges):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return result


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    errors = []
    unplaced = set()
    folder_edges = defaultdict(set)
    edge_example = {}

    for path in source_files(root):
        owner, test_folder = split_owner(path)
        layer = layer_of(path)
        if layer is None:
            unplaced.add(owner)
            continue
        for number, written, target in includes_of(root, path):
            where = "%s:%d" % (path, number)
            if target is None:
                if layer.no_juce:
                    errors.append("%s includes <%s>: layer %s uses no JUCE" % (where, written, layer))
                continue
            target_layer = layer_of(target)
            if target_layer is None:
                unplaced.add(split_owner(target)[0])
                continue
            target_owner, target_test_folder = split_owner(target)
            if target_test_folder is not None and target_test_folder != test_folder:
                errors.append("%s includes \"%s\": test code of %s is included only by its own folder; "
                              "shared test support goes to a testing/ folder" % (where, written, target_test_folder))
                continue
            target_is_testing = is_testing_folder(target_owner)
            if target_is_testing and test_folder is None and not is_testing_folder(owner):
                errors.append("%s includes \"%s\": test support (%s) is for tests only" % (where, written, target_owner))
                continue
            own_testing = target_is_testing and test_folder is not None and \
                target_owner.split("/")[0] == owner.split("/")[0]
            if target_layer.name == "app" and layer.name != "app":
                errors.append("%s includes \"%s\": outside app/ only app/core/ is included" % (where, written))
                continue
            if target_layer.rank > layer.rank and not own_testing:
                errors.append("%s includes \"%s\": upward include: layer %s may not include the higher layer %s"
                              % (where, written, layer, target_layer))
            if test_folder is None and target_owner != owner and target_test_folder is None:
                folder_edges[owner].add(target_owner)
                folder_edges.setdefault(target_owner, set())
                edge_example.setdefault((owner, target_owner), where + " includes \"%s\"" % written)

    for folder in sorted(unplaced):
        errors.append("folder %s/ is not placed in the layer table of tools/check_layers.py" % folder)

    for component in find_cycles(folder_edges):
        members = set(component)
        lines = ["include cycle between folders %s:" % ", ".join(component)]
        for a in component:
            for b in sorted(folder_edges[a] & members):
                lines.append("    %s -> %s: %s" % (a, b, edge_example[(a, b)]))
        errors.append("\n".join(lines))

    if errors:
        for e in errors:
            print("check_layers: " + e, file=sys.stderr)
        print("check_layers: %d layering error(s)" % len(errors), file=sys.stderr)
        return 1
    print("check_layers: layers stack, no include cycle between folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
