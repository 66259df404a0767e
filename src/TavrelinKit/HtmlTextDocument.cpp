/*
 * Replaces the base class's loader without calling it, so nothing is read.
 */
#include "TavrelinKit/HtmlTextDocument.h"

QVariant HtmlTextDocument::loadResource(int type, const QUrl &name)
{
    return {};
}
