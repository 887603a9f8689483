#pragma once

#include <QObject>

#include <utility>

namespace qorvel {

// Delivers the current value at once, then again after every change signal, while `context` lives.
template <typename Object, typename Getter, typename Signal, typename Slot>
QMetaObject::Connection observe(Object *object, Getter getter, Signal changed, QObject *context,
                                Slot slot)
{
    slot((object->*getter)());
    return QObject::connect(object, changed, context,
                            [object, getter, slot]() mutable { slot((object->*getter)()); });
}

} // namespace qorvel
