#!/usr/bin/python3
# Prints, one a line, the text selected in the focused object of the application whose accessible
# name contains argv[1], as the accessibility bus shows it; nothing while none is shown. With "caret"
# as argv[2], the caret's offset in each focused object (or the child of it that has the caret) instead.
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter('ignore', DeprecationWarning)


def focused(application):
    collection = application.get_collection_iface()
    if collection is None:
        return []
    rule = Atspi.MatchRule.new(Atspi.StateSet.new([Atspi.StateType.FOCUSED]), Atspi.CollectionMatchType.ALL,
                               {}, Atspi.CollectionMatchType.NONE, [], Atspi.CollectionMatchType.NONE,
                               [], Atspi.CollectionMatchType.NONE, False)
    return collection.get_matches(rule, Atspi.CollectionSortOrder.CANONICAL, 0, True)


desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(index)
    if application is None or sys.argv[1].lower() not in (application.get_name() or '').lower():
        continue
    for element in focused(application):
        text = element.get_text_iface()
        if len(sys.argv) > 2 and sys.argv[2] == 'caret':
            # A table cell has the focus, and one of its paragraphs the caret.
            holders = [element] + [element.get_child_at_index(i) for i in range(min(element.get_child_count(), 50))]
            for holder in holders:
                holder_text = holder.get_text_iface() if holder else None
                if holder_text and holder_text.get_caret_offset() >= 0:
                    print(holder_text.get_caret_offset())
                    break
            continue
        for n in range(text.get_n_selections() if text else 0):
            selected = text.get_selection(n)
            print(text.get_text(selected.start_offset, selected.end_offset))
