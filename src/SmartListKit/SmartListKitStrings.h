#pragma once
// The editor module's own string table. Texts are marked QT_TRID_NOOP("key") with a //% English comment, so
// the module's table is collected on its own; a key the table lacks shows as the key itself.

#include <QString>

QString smartListKitText(const char *key);
