// The kind of a list as the store reports it.
#pragma once

enum class PasteListType
{
    all = 0,
    normal = 1,
    smart = 2,
};
