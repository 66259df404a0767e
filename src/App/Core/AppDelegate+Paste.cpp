// Paste and copy requests from the item list.
#include "App/Core/AppDelegate.h"

#include "Platform/Logger.h"

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("CopyPasteAction"));
    return log;
}
} // namespace

void AppDelegate::handlePasteRequest(const CopyPasteAction &action)
{
    logger().debug(QStringLiteral("Paste request for %1 items is not carried out yet"), action.pasteItems.size());
}
