#include "Platform/AccessibilityTrust.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardTypeMapping.h"
#include "Platform/Platform.h"
#include "Platform/X11HotKeyCenter.h"
#include "Platform/X11Pasteboard.h"
#include "Platform/X11Workspace.h"

#include "X11TestSupport.h"
#include "support/FakeHotKeyCenter.h"
#include "support/FakePasteboard.h"

namespace {

class TextOnlyMapping : public PasteboardTypeMapping
{
public:
    QString utiForMimeType(const QString &mime) const override
    {
        return mime.startsWith(u"text/plain") ? QStringLiteral("public.utf8-plain-text") : QString();
    }
    QStringList mimeTypesForUti(const QString &uti) const override
    {
        return uti == u"public.utf8-plain-text" ? QStringList{QStringLiteral("text/plain")} : QStringList();
    }
};

TEST(PlatformRegistry, MakesTheX11BackendsAndTakesReplacements)
{
    REQUIRE_X_SERVER();
    Platform platform;
    platform.setPasteboardTypeMapping(std::make_unique<TextOnlyMapping>());
    EXPECT_TRUE(dynamic_cast<X11Pasteboard *>(&Platform::shared().generalPasteboard()));
    EXPECT_TRUE(dynamic_cast<X11Workspace *>(&Platform::shared().workspace()));
    EXPECT_TRUE(dynamic_cast<X11HotKeyCenter *>(&Platform::shared().hotKeyCenter()));
    EXPECT_TRUE(Platform::shared().accessibilityTrust().isTrusted());

    // A new table reaches the pasteboard already in use.
    Platform::shared().generalPasteboard().setString(QStringLiteral("x"), QStringLiteral("public.utf8-plain-text"));
    platform.setPasteboardTypeMapping(std::make_unique<TextOnlyMapping>());
    EXPECT_EQ(Platform::shared().generalPasteboard().string(QStringLiteral("public.utf8-plain-text")),
              QStringLiteral("x"));

    platform.setGeneralPasteboard(std::make_unique<FakePasteboard>());
    platform.setHotKeyCenter(std::make_unique<FakeHotKeyCenter>());
    EXPECT_TRUE(dynamic_cast<FakePasteboard *>(&Platform::shared().generalPasteboard()));
    EXPECT_TRUE(dynamic_cast<FakeHotKeyCenter *>(&Platform::shared().hotKeyCenter()));
}

} // namespace
