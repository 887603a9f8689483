#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QStyle>
#include <QWidget>

namespace qorvel::test {

// Text a window does not give room to, as a user would see it: a label or button smaller than its
// text needs (cut off, or drawn beyond its edges), one that lies partly outside the widget holding
// it, or two texts drawn over each other. Header-only, like the screenshots: the check runs on the
// widgets the test built.
namespace LayoutFit {

namespace detail {

inline QString nameOf(const QWidget *widget)
{
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    text = text.simplified();
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text);
}

// A widget that shows text of its own.
inline bool showsText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return !label->text().trimmed().isEmpty();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return !button->text().trimmed().isEmpty();
    return false;
}

// The room the text needs, as the widget itself reckons it (font, margins, padding of its style).
inline QString tooSmall(const QWidget *widget)
{
    const QSize size = widget->size();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(size.width());
            // The widest word must fit as well: a wrapping label cannot break inside one.
            const int widest = label->minimumSizeHint().width();
            if (needed > size.height() || widest > size.width())
                return QStringLiteral("%1 is %2x%3 but needs %4 wide and %5 high")
                    .arg(nameOf(widget))
                    .arg(size.width())
                    .arg(size.height())
                    .arg(widest)
                    .arg(needed);
            return {};
        }
    }
    const QSize needed = widget->minimumSizeHint().expandedTo(
        qobject_cast<const QLabel *>(widget) ? widget->sizeHint() : QSize());
    if (needed.width() > size.width() || needed.height() > size.height())
        return QStringLiteral("%1 is %2x%3 but needs %4x%5")
            .arg(nameOf(widget))
            .arg(size.width())
            .arg(size.height())
            .arg(needed.width())
            .arg(needed.height());
    return {};
}

// Cut off by a widget around it. Scrolled content is not: the user scrolls to it.
inline QString outsideHolder(const QWidget *widget, const QWidget *window)
{
    QRect rect = widget->rect();
    const QWidget *child = widget;
    for (const QWidget *holder = widget->parentWidget(); holder && child != window;
         child = holder, holder = holder->parentWidget()) {
        rect.translate(child->pos());
        if (qobject_cast<const QAbstractScrollArea *>(holder->parentWidget()))
            return {}; // `holder` is a scroll area's viewport
        if (!holder->rect().contains(rect))
            return QStringLiteral("%1 reaches outside %2").arg(nameOf(widget), nameOf(holder));
    }
    return {};
}

// Where the text itself is drawn, in window coordinates, as far as no scroll area hides it.
inline QRect textRect(const QWidget *widget, const QWidget *window)
{
    QRect area = widget->rect();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const QRect contents = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        area = label->textFormat() == Qt::PlainText
            ? label->fontMetrics().boundingRect(contents, flags, label->text()) & contents
            : contents;
    }
    QRect result(widget->mapTo(window, area.topLeft()), area.size());
    for (const QWidget *holder = widget->parentWidget(); holder && holder != window; holder = holder->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(holder->parentWidget()))
            result &= QRect(holder->mapTo(window, QPoint()), holder->size());
    return result;
}

} // namespace detail

// Every fault found among the widgets of `window` that are shown, one sentence each.
inline QStringList faults(QWidget *window)
{
    QStringList found;
    QList<const QWidget *> texts;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        // A button that paints its text itself (a credit pack) says through its size hint what it needs.
        const bool painted = qobject_cast<const QAbstractButton *>(widget) && !detail::showsText(widget);
        if (!painted && !detail::showsText(widget))
            continue;
        if (!painted)
            texts.append(widget);
        for (const QString &fault : {detail::tooSmall(widget), detail::outsideHolder(widget, window)})
            if (!fault.isEmpty())
                found.append(fault);
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QWidget *a = texts[i];
            const QWidget *b = texts[j];
            // A label laid over its own button is how a button shows more than one line.
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect overlap = detail::textRect(a, window) & detail::textRect(b, window);
            if (overlap.width() > 1 && overlap.height() > 1)
                found.append(QStringLiteral("%1 overlaps %2").arg(detail::nameOf(a), detail::nameOf(b)));
        }
    }
    return found;
}

} // namespace LayoutFit

} // namespace qorvel::test
