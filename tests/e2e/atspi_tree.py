"""Reads the running window's accessibility tree from the AT-SPI bus and compares the roles and
names of what a user reaches with what they must hear. Exits 1 on any difference.
    atspi_tree.py PID      (the window was started with the source file Brief.txt)"""
import sys
import time

import pyatspi

# What the window says, started with Brief.txt as its source file: (role, name, description).
EXPECTED = sorted([
    ("push button", "verschlüsseln", "Verschlüsselung beginnen"),
    ("push button", "entschlüsseln", "Entschlüsselung starten"),
    ("push button", "Information", "Informationen zu Programm und Author"),
    ("push button", "Beenden", "Programm beenden"),
    ("push button", "Quelle wählen", "Quell-Datei wählen"),
    ("push button", "Ziel wählen", "Ziel-Datei wählen"),
    ("push button", "snapshot", "speichert Text im Editor als Datei"),
    ("label", "Schlüssel-Tiefe", "Anzahl der Ver-/Entschlüsselungsdurchgänge"),
    ("spin button", "Schlüssel-Tiefe", "Anzahl der Ver-/Entschlüsselungsdurchgänge"),
    ("text", "Editor: Brief.txt", "zeigt die Quell-Datei Brief.txt"),
    ("radio button", "Editor zeigt keine Datei",
     "wählen Sie, welche Datei im Editor dargestellt werden soll"),
    ("radio button", "Editor zeigt die Quell-Datei",
     "wählen Sie, welche Datei im Editor dargestellt werden soll"),
    ("radio button", "Editor zeigt die Ziel-Datei",
     "wählen Sie, welche Datei im Editor dargestellt werden soll"),
    ("check box", "synchron", "identische Quell- und Ziel-Datei verwenden"),
    ("check box", "Codes behalten",
     "codes weiterverwenden (keine erneute Aufforderung zur Eingabe)"),
    ("check box", "minimiert", "Aktionen minimiert ausführen"),
    ("check box", "schnell",
     "Fortschrittsanzeigen ausschalten, um mehr Geschwindigkeit zu erreichen"),
    ("label", "Brief.txt", "gewählte Quell-Datei"),
    ("label", " keine Datei", "gewählte Ziel-Datei"),
    ("progress bar", "Fortschritt", "zeigt aktuellen Status von Dateioperationen"),
])
# Roles a user meets while moving through the window; the frames and panels around them group.
ROLES = {role for role, _, _ in EXPECTED}


def application(pid, seconds):
    """The application of process pid on the bus, once its window has controls."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid and controls(app):
                return app
        time.sleep(0.2)
    sys.exit(f"FEHLER: Prozess {pid} erscheint nicht mit Bedienelementen auf dem AT-SPI-Bus")


def showing(node):
    """Every showing object below node, depth first."""
    for child in node:
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            yield child
            yield from showing(child)


def controls(app):
    return [node for node in showing(app) if node.getRoleName() in ROLES]


def labelled_by(node):
    return [(target.getRoleName(), target.name)
            for relation in node.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]


def main():
    app = application(int(sys.argv[1]), 30)
    found = controls(app)
    heard = sorted((node.getRoleName(), node.name, node.description) for node in found)
    problems = [f"fehlt: {item}" for item in EXPECTED if item not in heard]
    problems += [f"unerwartet: {item}" for item in heard if item not in EXPECTED]
    # The main window is met as the program's window, not as a filler.
    windows = [(child.getRoleName(), child.name) for child in app
               if child is not None and child.name.startswith(" Tolvaran 3.0d")]
    if [role for role, _ in windows] != ["frame"]:
        problems.append(f"Hauptfenster nicht als Fenster (frame): {windows}")
    # The depth field is read together with the caption above it.
    for node in found:
        if node.getRoleName() == "spin button" and \
                ("label", "Schlüssel-Tiefe") not in labelled_by(node):
            problems.append(f"Tiefenfeld ohne seine Beschriftung: {labelled_by(node)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("gehört:", *heard, sep="\n  ", file=sys.stderr)
        sys.exit(1)


main()
