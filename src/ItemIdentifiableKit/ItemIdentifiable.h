#pragma once
// A view class's string identifier: its class name, used as the reuse identifier of item cells and list tabs.
#include <QString>

template <typename T>
concept ItemIdentifiable = requires
{
    T::staticMetaObject;
};

template <ItemIdentifiable T> QString itemIdentifier()
{
    return QString::fromLatin1(T::staticMetaObject.className());
}
