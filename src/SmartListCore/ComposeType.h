#pragma once

#include <QList>

// How the conditions of a smart-list rule combine; the raw values are stored in the rule's JSON.
enum class ComposeType : int
{
    any = 0,
    all = 1,
};

inline QList<ComposeType> allComposeTypes()
{
    return {ComposeType::any, ComposeType::all};
}
