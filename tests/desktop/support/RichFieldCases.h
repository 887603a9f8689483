#pragma once

// Rich fields as web-mail composers make them, one contenteditable each, for the browsers' suites: a
// correction there must change only the misspelt words ("teh", which the test's provider fixes), never
// an element, a paragraph, a list item, a heading, a kind of space, a link or a style. The page reports
// every field's HTML to the test's server whenever a field changes, and which field has the focus and
// what it selected when one gets it. A field with data-from and data-to selects that range of its text
// when it gets the focus ("selector offset"; the selector's first text node), else nothing is selected
// and the whole field is corrected. A field is judged by how it looks: each run of its text with the
// style the page computes for it (weight, slant, colour, size, family, decoration, link), its blocks and
// images, a no-break space as a space: a browser's own editing may write the same look in tags of its
// own around a paste (a styled span as <font>, a space beside it as &nbsp;).
// (Slashes are written as character references or avoided: moc takes "//" in a raw string for a
// comment.)

#include "AccessibleFocus.h"
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "PageServer.h"
#include "TargetApp.h"

#include <QByteArray>
#include <QString>
#include <QTest>

namespace qorvel::test::RichFieldCases {

inline QByteArray page()
{
    QByteArray fields = R"(
<div id="mixed" contenteditable="true"><p>teh first <b>bold</b> word and <a href="https:&#47;&#47;example.com/?a=1&amp;b=2">teh link</a>.</p><p>Second line with <i>teh</i> end, <em>teh</em> and <strong>teh</strong> too.</p></div>
<div id="ul" contenteditable="true"><ul><li>first teh item</li><li>second teh item</li></ul></div>
<div id="ol" contenteditable="true"><ol><li>one teh</li><li>two teh</li></ol></div>
<div id="heading" contenteditable="true"><h2>Weekly teh report</h2><p>I believe teh cat sat.</p></div>
<div id="across" contenteditable="true" data-from="p:nth-child(1) 10" data-to="p:nth-child(2) 10"><p>The first teh para ends here.</p><p>Second teh one begins.</p><p>The third teh stays.</p></div>
<div id="bold" contenteditable="true" data-from="b 5" data-to="b 8"><p>Leave <b>very teh bold</b> here teh.</p></div>
<div id="link" contenteditable="true" data-from="a 0" data-to="a 3"><p>See <a href="https:&#47;&#47;example.com/?a=1&amp;b=2">teh link</a> now teh.</p></div>
<div id="span" contenteditable="true"><span style="color: rgb(200, 0, 0); font-size: 18px; font-family: serif;">teh red text with teh words</span></div>
<div id="image" contenteditable="true"><p>An <img alt="smile" src="data:image/gif;base64,R0lGODlhAQABAAAAACw="> teh image.</p></div>
<div id="long" contenteditable="true">)";
    for (int p = 0; p < 40; ++p)
        fields += "<p>Paragraph " + QByteArray::number(p) + " has several plain words in it"
                + (p == 0 || p == 39 ? " and teh slip" : "") + ".</p>";
    fields += "</div>";
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>rich fields</title></head><body>)" + fields
         + R"(
<script>
const fields = Array.from(document.querySelectorAll('[contenteditable]'));
let sent = 0;
const looks = f => {
  let out = '', last = null;
  const walker = document.createTreeWalker(f, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  while (walker.nextNode()) {
    const n = walker.currentNode;
    if (n.nodeType === 1) {
      if (n.tagName === 'IMG' || /^(P|LI|H2|UL|OL)$/.test(n.tagName)) {
        out += '{' + n.tagName + (n.alt ? ' ' + n.alt : '') + '}';
        last = null;
      }
      continue;
    }
    if (!n.data.length)
      continue;
    const s = getComputedStyle(n.parentElement), a = n.parentElement.closest('a');
    const key = [s.fontWeight, s.fontStyle, s.color, s.fontSize, s.fontFamily, s.textDecorationLine,
                 a ? a.href : ''].join(',');
    if (key !== last)
      out += '[' + key + ']';
    last = key;
    out += n.data.replace(/\u00a0/g, ' ');
  }
  return out;
};
const report = extra => fetch('report', {method: 'POST', body: JSON.stringify(Object.assign(
  Object.fromEntries(fields.flatMap(f => [[f.id, f.innerHTML], [f.id + ' looks', looks(f)]])), extra || {},
  {seq: ++sent}))});
const point = (field, where) => {
  const [selector, offset] = where.split(' ');
  const walker = document.createTreeWalker(field.querySelector(selector), NodeFilter.SHOW_TEXT);
  return [walker.nextNode(), Number(offset)];
};
fields.forEach(f => {
  f.addEventListener('input', () => report());
  f.addEventListener('focus', () => setTimeout(() => {
    if (f.dataset.from) {
      const range = document.createRange();
      range.setStart(...point(f, f.dataset.from));
      range.setEnd(...point(f, f.dataset.to));
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }
    report({focus: f.id, selected: String(getSelection())});
  }, 0));
});
window.addEventListener('load', () => report({focus: ''}));
</script></body></html>)";
}

// The fields in the page's order, and whether each is corrected as a selection.
struct Case {
    const char *id;
    bool selection;
};
inline const Case cases[] = {{"mixed", false}, {"ul", false},   {"ol", false},    {"heading", false},
                             {"across", true},  {"bold", true},  {"link", true},  {"span", false},
                             {"image", false},  {"long", false}};

inline bool isLast(const char *id)
{
    return id && QByteArray(id) == std::end(cases)[-1].id;
}

// How field `id` looks, as the page last reported.
inline QString looks(const QJsonObject &reported, const QString &id)
{
    return reported.value(id + QStringLiteral(" looks")).toString();
}

// How the field looks once corrected: its misspelt words, only within what was corrected.
inline QString corrected(const QString &id, const QString &looks)
{
    QString result = looks;
    if (id == QLatin1String("bold") || id == QLatin1String("link")) {
        // Only the selected word; the field's other slip is outside the selection.
        const qsizetype at = result.indexOf(QLatin1String("teh"));
        return result.replace(at, 3, QStringLiteral("the"));
    }
    if (id == QLatin1String("across")) {
        const qsizetype third = result.lastIndexOf(QLatin1String("teh"));
        return result.left(third).replace(QLatin1String("teh"), QLatin1String("the")) + result.mid(third);
    }
    return result.replace(QLatin1String("teh"), QLatin1String("the"));
}

// The editable element the frontmost application tells accessibility has the focus, if any.
inline std::optional<AXElement> editableFocus()
{
    const std::optional<AXElement> focus = accessibleFocus();
    if (!focus || Accessibility::system().boolAttribute(*focus, QStringLiteral("AXIsEditable")) != true)
        return std::nullopt;
    return focus;
}

// Moves the focus into field `id` with Tab, as a user would (a loaded browser may take the first Tab to
// its toolbar), until the page reports it. Its accessibility may tell of it a moment later (and
// Chromium's page is not shown to accessibility at all before Qorvel first asks): `correct` presses
// again where the focus was not found.
inline bool tabInto(const PageServer &server, const QString &id)
{
    for (int tab = 0; tab < 12; ++tab) {
        if (!xdotool({QStringLiteral("key"), QStringLiteral("Tab")}))
            return false;
        if (spinUntil([&] { return server.reported().value(QStringLiteral("focus")).toString() == id; }, 3000))
            return true;
    }
    return false;
}

// Presses the trigger in field `id` and waits until it looks as `expected` and the correction has
// ended; what went wrong otherwise (with the field's HTML). A loaded browser tells accessibility of a focus that moved a
// moment late: a press that found no field there is repeated, as a user would.
inline QString correct(const AppUnderTest &app, const PageServer &server, const QString &id, const QString &expected)
{
    const auto html = [&] { return server.reported().value(id).toString(); };
    const auto look = [&] { return looks(server.reported(), id); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int ended = app.endedCorrections();
        if (!xdotool({QStringLiteral("key"), QStringLiteral("105")}))
            return QStringLiteral("the trigger could not be pressed");
        if (!spinUntil([&] { return app.endedCorrections() == ended + 1; }, 30000))
            return QStringLiteral("the correction did not end; the field reads ") + html();
        const QString outcome = app.lastOutcome();
        if (outcome.startsWith(QLatin1String("correction_capture_unavailable")) && look() != expected) {
            // Until accessibility tells of the focus in an editable field, as the next press needs.
            spinUntil([] { return editableFocus().has_value(); }, 10000);
            continue;
        }
        if (!spinUntil([&] { return look() == expected; }, 5000))
            return QStringLiteral("%1; the field reads %2, looking %3 where %4 was expected")
                .arg(outcome, html(), look(), expected);
        if (outcome != QLatin1String("correction_succeeded"))
            return QStringLiteral("the field was corrected, but the outcome is ") + outcome;
        return {};
    }
    return QStringLiteral("no field found; last outcome ") + app.lastOutcome();
}

} // namespace qorvel::test::RichFieldCases
