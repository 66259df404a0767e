// The layout of an item list.
#pragma once

enum class PasteListStyle
{
    plainText = 0,
    richList = 1,
    grid = 2,
};
