#!/usr/bin/python3
# Reads and points into the document of the LibreOffice window, as the accessibility bus shows it.
#   writer_field.py dump                    the paragraphs, in document order (tables too), as JSON: each
#                                           paragraph's text, its runs of formatting and its links,
#                                           and the texts of the comments anchored in it
#   writer_field.py select TEXT FROM TO     selects [FROM, TO) counted from where TEXT starts in the
#                                           first paragraph that holds it (FROM = TO: the cursor there)
#   writer_field.py caret                   the paragraph that holds the cursor, as JSON: its text and
#                                           the cursor's offset there; nothing while none shows it
#   writer_field.py tracked                 the paragraphs with their tracked changes, as JSON: each
#                                           paragraph's text with every change accepted, with every
#                                           change rejected, and its changes in order ([kind, text])
#   writer_field.py record                  clicks Edit > Track Changes > Record in the window's menu bar,
#                                           as a screen reader does
import json
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter('ignore', DeprecationWarning)
Atspi.set_timeout(5000, 5000)

# The formatting a correction must keep.
KEPT = ('weight', 'style', 'underline', 'family-name', 'size', 'fg-color', 'strikethrough')


def find(node, matches, depth=0):
    if matches(node):
        return node
    if depth > 40:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child and find(child, matches, depth + 1)
        if found:
            return found
    return None


def paragraphs(node, out):
    if node.get_role() == Atspi.Role.PARAGRAPH:
        out.append(node)
        return out
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child:
            paragraphs(child, out)
    return out


def document():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app and 'office' in (app.get_name() or '').lower():
            doc = find(app, lambda node: node.get_role() == Atspi.Role.DOCUMENT_TEXT)
            if doc:
                return doc
    sys.exit('no document')


def describe(paragraph):
    text = paragraph.get_text_iface()
    content = text.get_text(0, text.get_character_count())
    # Runs of the same formatting as one: Writer splits a run where an edit was made (its revision
    # marks), with nothing a reader sees.
    runs, offset = [], 0
    while offset < len(content):
        attributes, start, end = text.get_attribute_run(offset, True)
        kept = {k: v for k, v in sorted(attributes.items()) if k in KEPT}
        if runs and runs[-1][2] == kept and runs[-1][1] == start:
            runs[-1][1] = end
        else:
            runs.append([start, end, kept])
        offset = max(end, offset + 1)
    links = []
    hypertext = paragraph.get_hypertext_iface()
    for i in range(hypertext.get_n_links() if hypertext else 0):
        link = hypertext.get_link(i)
        links.append([link.get_start_index(), link.get_end_index(), link.get_uri(0)])
    described = {'text': content, 'runs': runs, 'links': links}
    # A comment stands in its paragraph's text as one object, its own paragraphs deep inside it.
    comments = [' '.join(describe_texts(paragraphs(child, [])))
                for child in (paragraph.get_child_at_index(i) for i in range(paragraph.get_child_count()))
                if child and child.get_role() == Atspi.Role.COMMENT]
    if comments:
        described['comments'] = comments
    return described


def describe_texts(found):
    return [p.get_text_iface().get_text(0, -1) for p in found]


def tracked(paragraph):
    # Writer marks a tracked change's text with an attribute of its own, the deleted text staying in the
    # paragraph's text while Edit > Track Changes > Show is on.
    text = paragraph.get_text_iface()
    content = text.get_text(0, text.get_character_count())
    accepted, rejected, changes, offset = '', '', [], 0
    while offset < len(content):
        attributes, start, end = text.get_attribute_run(offset, False)
        end = max(end, offset + 1)
        run = content[offset:end]
        kind = attributes.get('text-tracked-change')
        if kind != 'deletion':
            accepted += run
        if kind != 'insertion':
            rejected += run
        if kind:
            if changes and changes[-1][0] == kind:
                changes[-1][1] += run
            else:
                changes.append([kind, run])
        offset = end
    return {'accepted': accepted, 'rejected': rejected, 'changes': changes}


def menu_item(application, names):
    # In the toolkit's menu bar (the one the user sees), by the English names of its items.
    node = find(application, lambda node: node.get_role() == Atspi.Role.MENU_BAR
                and node.get_attributes().get('toolkit') == 'gtk')
    for name in names:
        if node is None:
            return None
        node = next((node.get_child_at_index(i) for i in range(node.get_child_count())
                     if node.get_child_at_index(i).get_name() == name), None)
    return node


def main():
    if sys.argv[1] == 'record':
        item = menu_item(document().get_application(), ['Edit', 'Track Changes', 'Record'])
        if item is None or not item.get_action_iface().do_action(0):
            sys.exit('no Record item')
        return
    doc = document()
    found = paragraphs(doc, [])
    if sys.argv[1] == 'dump':
        print(json.dumps([describe(p) for p in found]))
        return
    if sys.argv[1] == 'tracked':
        print(json.dumps([tracked(p) for p in found]))
        return
    if sys.argv[1] == 'caret':
        # Writer tells a caret in the paragraph that holds the cursor alone.
        for paragraph in found:
            text = paragraph.get_text_iface()
            if text.get_caret_offset() >= 0:
                print(json.dumps({'text': text.get_text(0, -1), 'caret': text.get_caret_offset()}))
                return
        return
    needle, start, end = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    for paragraph in found:
        text = paragraph.get_text_iface()
        at = text.get_text(0, text.get_character_count()).find(needle)
        if at < 0:
            continue
        text.set_caret_offset(at + start)
        if end > start:
            if text.get_n_selections() > 0:
                text.set_selection(0, at + start, at + end)
            else:
                text.add_selection(at + start, at + end)
        return
    sys.exit('not found: ' + needle)


main()
