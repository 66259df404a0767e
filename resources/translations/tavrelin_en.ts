<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name />
    <message id="accessibility-features-requires.title">
        <source>Paste operation requires the accessibility feature</source>
        <translation>Paste operation requires the accessibility feature</translation>
    </message>
    <message id="accessibility-features-requires.description">
        <source>Tavrelin pastes by sending Ctrl+V to the application in front, which needs an X11 display with the XTEST extension. This session has none: it is a Wayland session without access to XWayland, or an X server started without XTEST. Nothing was pasted or copied.</source>
        <translation>Tavrelin pastes by sending Ctrl+V to the application in front, which needs an X11 display with the XTEST extension. This session has none: it is a Wayland session without access to XWayland, or an X server started without XTEST. Nothing was pasted or copied.</translation>
    </message>
    <message id="open-system-settings">
        <source>Open Preferences</source>
        <translation>Open Preferences</translation>
    </message>
    <message id="common.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="accessibility-features.next-action">
        <source>Next Action</source>
        <translation>Next Action</translation>
    </message>
    <message id="accessibility-features.drag-logo-below-to-list">
        <source>Log in to an X11 session, or start Tavrelin through XWayland (QT_QPA_PLATFORM=xcb) where your desktop offers it, so that pasting can reach the application in front. Until then, turn off pasting into the active application in Preferences: chosen items are then copied, and you paste them yourself with Ctrl+V.</source>
        <translation>Log in to an X11 session, or start Tavrelin through XWayland (QT_QPA_PLATFORM=xcb) where your desktop offers it, so that pasting can reach the application in front. Until then, turn off pasting into the active application in Preferences: chosen items are then copied, and you paste them yourself with Ctrl+V.</translation>
    </message>
    <message id="common.done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="tavrelin.%d-items-copied">
        <source>%d Items Copied</source>
        <translation>%d Items Copied</translation>
    </message>
    <message id="menu.edit-title">
        <source>Edit Title</source>
        <translation>Edit Title</translation>
    </message>
    <message id="menu.add-title">
        <source>Add Title</source>
        <translation>Add Title</translation>
    </message>
    <message id="menu.stop-monitoring-clipboard">
        <source>Stop Monitoring Clipboard</source>
        <translation>Stop Monitoring Clipboard</translation>
    </message>
    <message id="menu.resume-monitoring-clipboard">
        <source>Resume Monitoring Clipboard</source>
        <translation>Resume Monitoring Clipboard</translation>
    </message>
    <message id="menu.clipboard-monitoring-interval">
        <source>Clipboard Monitoring Interval</source>
        <translation>Clipboard Monitoring Interval</translation>
    </message>
    <message id="menu.very-frequent">
        <source>Very Frequent (0.1 Second)</source>
        <translation>Very Frequent (0.1 Second)</translation>
    </message>
    <message id="menu.frequent">
        <source>Frequent (0.5 Second)</source>
        <translation>Frequent (0.5 Second)</translation>
    </message>
    <message id="menu.normal">
        <source>Normal (1 Second)</source>
        <translation>Normal (1 Second)</translation>
    </message>
    <message id="menu.database-view">
        <source>Database View</source>
        <translation>Database View</translation>
    </message>
    <message id="menu.settings...">
        <source>Settings...</source>
        <translation>Settings...</translation>
    </message>
    <message id="menu.start-at-login">
        <source>Start at Login</source>
        <translation>Start at Login</translation>
    </message>
    <message id="settings.about">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="general.send-feedback">
        <source>Send Feedback</source>
        <translation>Send Feedback</translation>
    </message>
    <message id="menu.quit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="tavrelin.reset-database-failed">
        <source>The Database Could Not Be Reset</source>
        <translation>The Database Could Not Be Reset</translation>
    </message>
    <message id="tavrelin.reset-database-warning-title">
        <source>⚠️ The database will be reset ⚠️</source>
        <translation>⚠️ The database will be reset ⚠️</translation>
    </message>
    <message id="tavrelin.reset-database-warning-description">
        <source>The database can not be recovered if you continue to reset.</source>
        <translation>The database can not be recovered if you continue to reset.</translation>
    </message>
    <message id="common.ok-for-sure">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="settings.general">
        <source>General</source>
        <translation>General</translation>
    </message>
    <message id="settings.shortcuts">
        <source>Shortcuts</source>
        <translation>Shortcuts</translation>
    </message>
    <message id="settings.exclusion-rules">
        <source>Exclusion Rules</source>
        <translation>Exclusion Rules</translation>
    </message>
    <message id="settings.sync">
        <source>Sync</source>
        <translation>Sync</translation>
    </message>
    <message id="settings.labs">
        <source>Labs</source>
        <translation>Labs</translation>
    </message>
    <message id="settings.advanced">
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message id="settings.title">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
</context>
</TS>
