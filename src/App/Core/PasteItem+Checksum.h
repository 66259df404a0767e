#pragma once
// The checksum an item's stored entries give by the capture's rule, so that content changed in place is found
// again by what it now holds, not by what was first copied.
#include <QString>
#include <optional>

class PasteItem;

// The SHA-1 the capture would give a copy of the item's stored entries (the word processor's RTF rule for
// items copied from it); none when the item has no stored bytes.
std::optional<QString> contentChecksum(const PasteItem *item);
