<?xml version='1.0' encoding='utf-8'?>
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
    <message id="shortcuts.activate-tavrelin">
        <source>Activate Tavrelin:</source>
        <translation>Activate Tavrelin:</translation>
    </message>
    <message id="shortcuts.clear-clipboard">
        <source>Empty Clipboard:</source>
        <translation>Empty Clipboard:</translation>
    </message>
    <message id="shortcuts.empty-items">
        <source>Empty Saved Items:</source>
        <translation>Empty Saved Items:</translation>
    </message>
    <message id="shortcuts.paste-as-plain-text">
        <source>Paste the Most Recent Item as Plain Text:</source>
        <translation>Paste the Most Recent Item as Plain Text:</translation>
    </message>
    <message id="shortcuts.shortcut-not-available">
        <source>Shortcut Not Available</source>
        <translation>Shortcut Not Available</translation>
    </message>
    <message id="shortcuts.used-by-another-program">
        <source>Another program already uses these shortcuts, so they do nothing in Tavrelin. Record other shortcuts in the Shortcuts settings.</source>
        <translation>Another program already uses these shortcuts, so they do nothing in Tavrelin. Record other shortcuts in the Shortcuts settings.</translation>
    </message>
    <message id="tavrelin.clipboard-is-emptied">
        <source>Clipboard is Emptied</source>
        <translation>Clipboard is Emptied</translation>
    </message>
    <message id="tavrelin.clean-items-warning-title">
        <source>⚠️ All items will be removed ⚠️</source>
        <translation>⚠️ All items will be removed ⚠️</translation>
    </message>
    <message id="tavrelin.clean-items-warning-description">
        <source>The items can not be recovered if you continue to remove.</source>
        <translation>The items can not be recovered if you continue to remove.</translation>
    </message>
    <message id="exclusion-rules.choose-applications">
        <source>Choose Applications</source>
        <translation>Choose Applications</translation>
    </message>
    <message id="exclusion-rules.search-applications">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="exclusion-rules.add-applications">
        <source>Add Applications…</source>
        <translation>Add Applications…</translation>
    </message>
    <message id="exclusion-rules.remove">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="exclusion-rules.tavrelin.description">
        <source>Tavrelin will ignore the copy operation if the app in the "Exclusion Rules" list.</source>
        <translation>Tavrelin will ignore the copy operation if the app in the "Exclusion Rules" list.</translation>
    </message>
    <message id="exclusion-rules.by-apps">
        <source>By Apps</source>
        <translation>By Apps</translation>
    </message>
    <message id="exclusion-rules.other-rules">
        <source>Other Rules</source>
        <translation>Other Rules</translation>
    </message>
    <message id="exclusion-rules.ignore-remote-clipboard-data">
        <source>Ignore clipboard data from iOS devices</source>
        <translation>Ignore clipboard data from iOS devices</translation>
    </message>
    <message id="exclusion-rules.ignore-concealled-clipboard-data">
        <source>Ignore clipboard data marked as Concealled</source>
        <translation>Ignore clipboard data marked as Concealled</translation>
    </message>
    <message id="exclusion-rules.ignore-auto-generated-clipboard-data">
        <source>Ignore clipboard data marked as Auto Generated</source>
        <translation>Ignore clipboard data marked as Auto Generated</translation>
    </message>
    <message id="exclusion-rules.only-save-plain-text-for-excel-content-over-100k">
        <source>When content from Excel is over 100 KB, only save as plain text</source>
        <translation>When content from Excel is over 100 KB, only save as plain text</translation>
    </message>
    <message id="exclusion-rules.ignore-clipboard-data-larger-than">
        <source>Ignore clipboard data larger than</source>
        <translation>Ignore clipboard data larger than</translation>
    </message>
    <message id="exclusion-rules.ignore-clipboard-data-larger-than-message">
        <source>Set to zero if you don't want to ignore by size</source>
        <translation>Set to zero if you don't want to ignore by size</translation>
    </message>
    <message id="exclusion-rules.%@-disabled">
        <source>%@ (Disabled)</source>
        <translation>%@ (Disabled)</translation>
    </message>
    <message id="tavrelin.store-load-failed">
        <source>Tavrelin Cannot Open Its Clipboard History</source>
        <translation>Tavrelin Cannot Open Its Clipboard History</translation>
    </message>
    <message id="tavrelin.store-load-failed-informative">
        <source>%1

The history is kept in %2. Copies are not being recorded, and nothing is written to the file.</source>
        <oldsource>Copies are not being recorded until the store can be opened. The file was left untouched.</oldsource>
        <translation>%1

The history is kept in %2. Copies are not being recorded, and nothing is written to the file.</translation>
    </message>
    <message id="tavrelin.welcome.feature-one.title">
        <source>Sync Across Your Computers</source>
        <oldsource>Feature One Title</oldsource>
        <translation>Sync Across Your Computers</translation>
    </message>
    <message id="tavrelin.welcome.feature-one.summary">
        <source>Your history and lists follow you to every computer you use.</source>
        <oldsource>Turn on sync and your history and lists follow you to every computer you use.</oldsource>
        <translation>Your history and lists follow you to every computer you use.</translation>
    </message>
    <message id="tavrelin.welcome.feature-two.title">
        <source>Smart Lists</source>
        <oldsource>Feature Two Title</oldsource>
        <translation>Smart Lists</translation>
    </message>
    <message id="tavrelin.welcome.feature-two.summary">
        <source>Lists that fill themselves by kind, source or date.</source>
        <oldsource>Lists that gather items by kind, source application or date all by themselves.</oldsource>
        <translation>Lists that fill themselves by kind, source or date.</translation>
    </message>
    <message id="tavrelin.welcome.feature-three.title">
        <source>Multi-style View</source>
        <translation>Multi-style View</translation>
    </message>
    <message id="tavrelin.welcome.feature-three.summary">
        <source>Cards, a grid of pictures or compact rows, list by list.</source>
        <oldsource>Show each list in the style that suits it: cards, a grid of pictures or compact rows.</oldsource>
        <translation>Cards, a grid of pictures or compact rows, list by list.</translation>
    </message>
    <message id="tavrelin.welcome.feature-four.title">
        <source>Keyboard Shortcuts</source>
        <oldsource>Feature Four Title</oldsource>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message id="tavrelin.welcome.feature-four.summary">
        <source>Open the history and paste without leaving the keyboard.</source>
        <oldsource>Open your history, switch lists and paste as plain text without leaving the keyboard.</oldsource>
        <translation>Open the history and paste without leaving the keyboard.</translation>
    </message>
    <message id="welcome.title-%@">
        <source>Welcome to %1</source>
        <translation>Welcome to %1</translation>
    </message>
    <message id="welcome.continue">
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message id="common.today">
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message id="common.text">
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message id="common.image">
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message id="common.link">
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message id="tavrelin.appear-option.status-item">
        <source>Appears at Status Icon</source>
        <translation>Appears at Status Icon</translation>
    </message>
    <message id="tavrelin.appear-option.cursor">
        <source>Appears Near Cursor</source>
        <translation>Appears Near Cursor</translation>
    </message>
    <message id="tavrelin.appear-option.last-position">
        <source>Appears at Last Position</source>
        <translation>Appears at Last Position</translation>
    </message>
    <message id="label.%d-items">
        <source>%1 items</source>
        <translation>%1 items</translation>
    </message>
    <message id="search.type-to-search">
        <source>Type to Search...</source>
        <translation>Type to Search...</translation>
    </message>
    <message id="tavrelin.keep-on-top">
        <source>Keep on Top</source>
        <translation>Keep on Top</translation>
    </message>
    <message id="tavrelin.open-in-window">
        <source>Open in Window</source>
        <translation>Open in Window</translation>
    </message>
    <message id="tavrelin.settings">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="common.set-auto-start-failed">
        <source>Set Auto Start Failed!</source>
        <translation>Set Auto Start Failed!</translation>
    </message>
    <message id="common.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="common.other-device">
        <source>Other Device</source>
        <translation>Other Device</translation>
    </message>
    <message id="common.all">
        <source>All</source>
        <translation>All</translation>
    </message>
    <message id="edit-smart-list.title">
        <source>Edit Smart List</source>
        <translation>Edit Smart List</translation>
    </message>
    <message id="edit-smart-list.list-gone">
        <source>The list no longer exists.</source>
        <translation>The list no longer exists.</translation>
    </message>
    <message id="edit-smart-list.save-failed">
        <source>The Smart List Could Not Be Saved</source>
        <translation>The Smart List Could Not Be Saved</translation>
    </message>
    <message id="menu.delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="menu.delete-failed">
        <source>The Change to the Items Could Not Be Saved</source>
        <translation>The Change to the Items Could Not Be Saved</translation>
    </message>
    <message id="key.alt">
        <source>Alt</source>
        <translation>Alt</translation>
    </message>
    <message id="key.super">
        <source>Super</source>
        <translation>Super</translation>
    </message>
    <message id="key.shift">
        <source>Shift</source>
        <translation>Shift</translation>
    </message>
    <message id="key.ctrl">
        <source>Ctrl</source>
        <translation>Ctrl</translation>
    </message>
    <message id="label.layout">
        <source>Layout</source>
        <translation>Layout</translation>
    </message>
    <message id="paste-list-style.plain-text">
        <source>Plain Text</source>
        <translation>Plain Text</translation>
    </message>
    <message id="paste-list-style.rich-list">
        <source>Rich List</source>
        <translation>Rich List</translation>
    </message>
    <message id="paste-list-style.grid">
        <source>Grid</source>
        <translation>Grid</translation>
    </message>
    <message id="common.share">
        <source>Share</source>
        <translation>Share</translation>
    </message>
    <message id="common.copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="preview.file-missing-%@">
        <source>The file “%1” no longer exists or cannot be read.</source>
        <translation>The file “%1” no longer exists or cannot be read.</translation>
    </message>
    <message id="preview.file-not-accessible">
        <source>File is not exist or accessiable!</source>
        <translation>File is not exist or accessiable!</translation>
    </message>
    <message id="preview.window-title">
        <source>Quick Preview</source>
        <translation>Quick Preview</translation>
    </message>
    <message id="share.this-type-is-not-supported">
        <source>Share is not supported for this type</source>
        <translation>Share is not supported for this type</translation>
    </message>
    <message id="share.file-name">
        <source>Clipboard Item</source>
        <translation>Clipboard Item</translation>
    </message>
    <message id="share.save-panel-title">
        <source>Save as File</source>
        <translation>Save as File</translation>
    </message>
    <message id="share.copy">
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message id="share.save-as-file">
        <source>Save as File…</source>
        <translation>Save as File…</translation>
    </message>
    <message id="share.send-by-email">
        <source>Send by E-mail</source>
        <translation>Send by E-mail</translation>
    </message>
    <message id="share.email-failed">
        <source>The e-mail program could not be started.</source>
        <translation>The e-mail program could not be started.</translation>
    </message>
    <message id="share.open-with-%@">
        <source>Open with %1</source>
        <translation>Open with %1</translation>
    </message>
    <message id="share.open-failed">
        <source>The application could not be opened.</source>
        <translation>The application could not be opened.</translation>
    </message>
    <message id="common.save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="common.delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="menu.edit-list">
        <source>Edit List</source>
        <translation>Edit List</translation>
    </message>
    <message id="menu.delete-list">
        <source>Delete List</source>
        <translation>Delete List</translation>
    </message>
    <message id="menu.import-content">
        <source>Import Content</source>
        <translation>Import Content</translation>
    </message>
    <message id="menu.empty-items">
        <source>Empty Items</source>
        <translation>Empty Items</translation>
    </message>
    <message id="create-list.create-normal-list">
        <source>Create Normal List</source>
        <translation>Create Normal List</translation>
    </message>
    <message id="create-list.create-smart-list">
        <source>Create Smart List</source>
        <translation>Create Smart List</translation>
    </message>
    <message id="create-list.title">
        <source>Please enter the name of new list</source>
        <translation>Please enter the name of new list</translation>
    </message>
    <message id="create-list.list-name-cannot-be-empty">
        <source>List name cannot be empty.</source>
        <translation>List name cannot be empty.</translation>
    </message>
    <message id="create-list.duplicated-name-%@">
        <source>The list of "%@" already exists</source>
        <translation>The list of "%@" already exists</translation>
    </message>
    <message id="create-list.new-name">
        <source>Please enter the new name</source>
        <translation>Please enter the new name</translation>
    </message>
    <message id="create-list.delete-list-confirm-%@">
        <source>Would you like to delete the list of "%@"?</source>
        <translation>Would you like to delete the list of "%@"?</translation>
    </message>
    <message id="create-list.delete-list-warning-description">
        <source>The list can not be recovered if you continue to delete.</source>
        <translation>The list can not be recovered if you continue to delete.</translation>
    </message>
    <message id="create-list.save-failed-%@">
        <source>The lists could not be saved: %@</source>
        <translation>The lists could not be saved: %@</translation>
    </message>
    <message id="common.open">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="common.open-with-%@">
        <source>Open with %1</source>
        <translation>Open with %1</translation>
    </message>
    <message id="common.open-file-with-%@">
        <source>Open File with %1</source>
        <translation>Open File with %1</translation>
    </message>
    <message id="menu.original-text">
        <source>Original Text</source>
        <translation>Original Text</translation>
    </message>
    <message id="menu.plain-text">
        <source>Plain Text</source>
        <translation>Plain Text</translation>
    </message>
    <message id="menu.plain-text-without-bullet">
        <source>Plain Text without Bullet</source>
        <translation>Plain Text without Bullet</translation>
    </message>
    <message id="menu.plain-text-with-dash-bullet">
        <source>Plain Text with Dash Bullet</source>
        <translation>Plain Text with Dash Bullet</translation>
    </message>
    <message id="menu.plain-text-with-star-bullet">
        <source>Plain Text with Star Bullet</source>
        <translation>Plain Text with Star Bullet</translation>
    </message>
    <message id="menu.plain-text-with-number-bullet">
        <source>Plain Text with Number Bullet</source>
        <translation>Plain Text with Number Bullet</translation>
    </message>
    <message id="menu.%d-items">
        <source>%1 Items</source>
        <translation>%1 Items</translation>
    </message>
    <message id="common.none">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="menu.add-to-list">
        <source>Add To List</source>
        <translation>Add To List</translation>
    </message>
    <message id="menu.paste-to-%@">
        <source>Paste to "%1"</source>
        <translation>Paste to "%1"</translation>
    </message>
    <message id="menu.paste-%@-to-%@">
        <source>Paste %1 to "%2"</source>
        <translation>Paste %1 to "%2"</translation>
    </message>
    <message id="menu.paste-as">
        <source>Paste As</source>
        <translation>Paste As</translation>
    </message>
    <message id="menu.copy-%@">
        <source>Copy %1</source>
        <translation>Copy %1</translation>
    </message>
    <message id="menu.copy-as">
        <source>Copy As</source>
        <translation>Copy As</translation>
    </message>
    <message id="menu.edit-image">
        <source>Edit Image</source>
        <translation>Edit Image</translation>
    </message>
    <message id="menu.save-image">
        <source>Save Image</source>
        <translation>Save Image</translation>
    </message>
    <message id="menu.show-in-finder">
        <source>Show in Finder</source>
        <translation>Show in Finder</translation>
    </message>
    <message id="menu.edit-text">
        <source>Edit Text</source>
        <translation>Edit Text</translation>
    </message>
    <message id="menu.delete-%@">
        <source>Delete %1</source>
        <translation>Delete %1</translation>
    </message>
    <message id="common.inspect">
        <source>Inspect</source>
        <translation>Inspect</translation>
    </message>
    <message id="preview">
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message id="menu.confirm-open-%@">
        <source>Open “%1”?</source>
        <translation>Open “%1”?</translation>
    </message>
    <message id="menu.confirm-open-file">
        <source>This file is a program or a desktop entry: opening it runs it.</source>
        <translation>This file is a program or a desktop entry: opening it runs it.</translation>
    </message>
    <message id="menu.confirm-open-link">
        <source>This link is no web or e-mail address: opening it may start a program.</source>
        <translation>This link is no web or e-mail address: opening it may start a program.</translation>
    </message>
    <message id="paste-item.unkown">
        <source>Unkown</source>
        <translation>Unkown</translation>
    </message>
    <message id="menu.list-change-failed">
        <source>The Items Could Not Be Moved</source>
        <translation>The Items Could Not Be Moved</translation>
    </message>
    <message id="edit-text.bold">
        <source>Bold</source>
        <translation>Bold</translation>
    </message>
    <message id="edit-text.italic">
        <source>Italic</source>
        <translation>Italic</translation>
    </message>
    <message id="edit-text.underline">
        <source>Underline</source>
        <translation>Underline</translation>
    </message>
    <message id="edit-text.text-colour">
        <source>Text Colour</source>
        <translation>Text Colour</translation>
    </message>
    <message id="toolbar.use-plain-text">
        <source>Use Plain Text</source>
        <translation>Use Plain Text</translation>
    </message>
    <message id="toolbar.use-rich-text">
        <source>Use Rich Text</source>
        <translation>Use Rich Text</translation>
    </message>
    <message id="edit-text.save-failed">
        <source>The Text Could Not Be Saved</source>
        <translation>The Text Could Not Be Saved</translation>
    </message>
    <message id="markup.tool.text">
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message id="markup.text-prompt">
        <source>Text to place on the image:</source>
        <translation>Text to place on the image:</translation>
    </message>
    <message id="markup.title">
        <source>Markup</source>
        <translation>Markup</translation>
    </message>
    <message id="markup.tool.pen">
        <source>Pen</source>
        <translation>Pen</translation>
    </message>
    <message id="markup.tool.rectangle">
        <source>Rectangle</source>
        <translation>Rectangle</translation>
    </message>
    <message id="markup.tool.ellipse">
        <source>Ellipse</source>
        <translation>Ellipse</translation>
    </message>
    <message id="markup.tool.crop">
        <source>Crop</source>
        <translation>Crop</translation>
    </message>
    <message id="markup.undo">
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message id="markup.done">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="inspector.title">
        <source>Item Inspector</source>
        <translation>Item Inspector</translation>
    </message>
    <message id="inspector.copy-as-base64">
        <source>Copy as Base64</source>
        <translation>Copy as Base64</translation>
    </message>
    <message id="inspector.feedback">
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
    <message id="save-image.no-image">
        <source>The item holds no image that can be saved.</source>
        <translation>The item holds no image that can be saved.</translation>
    </message>
    <message id="save-image.failed">
        <source>The Image Could Not Be Saved</source>
        <translation>The Image Could Not Be Saved</translation>
    </message>
    <message id="edit-image.save-failed">
        <source>The Edited Image Could Not Be Saved</source>
        <translation>The Edited Image Could Not Be Saved</translation>
    </message>
    <message id="tavrelin.save-failed.full">
        <source>The disk that holds the clipboard history is full.</source>
        <translation>The disk that holds the clipboard history is full.</translation>
    </message>
    <message id="tavrelin.save-failed.read-only">
        <source>The folder of the clipboard history cannot be written to.</source>
        <translation>The folder of the clipboard history cannot be written to.</translation>
    </message>
    <message id="tavrelin.save-failed.io">
        <source>The disk reported an error while the clipboard history was written.</source>
        <translation>The disk reported an error while the clipboard history was written.</translation>
    </message>
    <message id="tavrelin.status-tooltip.not-recording">
        <source>%1: copies are not being recorded. %2</source>
        <translation>%1: copies are not being recorded. %2</translation>
    </message>
    <message id="tavrelin.save-failed">
        <source>Copies Are Not Being Recorded</source>
        <translation>Copies Are Not Being Recorded</translation>
    </message>
    <message id="tavrelin.save-failed-informative">
        <source>%1

The copy was not stored. Tavrelin tells you again if storing fails after it has worked.</source>
        <translation>%1

The copy was not stored. Tavrelin tells you again if storing fails after it has worked.</translation>
    </message>
    <message id="tavrelin.store-start-anew">
        <source>&amp;Move It Aside and Start a New History</source>
        <translation>&amp;Move It Aside and Start a New History</translation>
    </message>
    <message id="tavrelin.store-leave">
        <source>&amp;Leave It As It Is</source>
        <translation>&amp;Leave It As It Is</translation>
    </message>
    <message id="common.timestamp">
        <source>Timestamp</source>
        <translation>Timestamp</translation>
    </message>
    <message id="common.text-length">
        <source>Text Length</source>
        <translation>Text Length</translation>
    </message>
    <message id="database.export-failed">
        <source>The Items Could Not Be Exported</source>
        <translation>The Items Could Not Be Exported</translation>
    </message>
    <message id="common.export">
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message id="database.export-file-types">
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message id="database.fetch-failed">
        <source>The Items Could Not Be Read</source>
        <translation>The Items Could Not Be Read</translation>
    </message>
    <message id="database.delete-one-item-title">
        <source>Delete 1 item?</source>
        <translation>Delete 1 item?</translation>
    </message>
    <message id="database.delete-items-title">
        <source>Delete %1 items?</source>
        <translation>Delete %1 items?</translation>
    </message>
    <message id="database.delete-items-all-description">
        <source>Items that a list keeps leave the All list and stay in their list; the others are deleted.</source>
        <translation>Items that a list keeps leave the All list and stay in their list; the others are deleted.</translation>
    </message>
    <message id="database.delete-items-description">
        <source>The items are deleted and cannot be brought back.</source>
        <translation>The items are deleted and cannot be brought back.</translation>
    </message>
    <message id="feedback.no-mail-program">
        <source>No mail program could take the message.</source>
        <translation>No mail program could take the message.</translation>
    </message>
    <message id="feedback.write-to-%@">
        <source>Please write to %1 and attach the files you want to send.</source>
        <translation>Please write to %1 and attach the files you want to send.</translation>
    </message>
    <message id="the-notch-issue.title">
        <source>The status bar icon is covered by the notch and cannot be displayed</source>
        <translation>The status bar icon is covered by the notch and cannot be displayed</translation>
    </message>
    <message id="the-notch-issue.message-%@">
        <source>Please remove some unused status bar icons (such as Siri, Bluetooth, etc.) so that %1's status bar icons can be
</source>
        <oldsource>Please remove some unused status bar icons (such as Siri, Bluetooth, etc.) so that %1's status bar icons can be displayed properly.</oldsource>
        <translation>Please remove some unused status bar icons (such as Siri, Bluetooth, etc.) so that %1's status bar icons can be
</translation>
    </message>
    <message id="common.dont-prompt-next-time">
        <source>Don't prompt next time</source>
        <translation>Don't prompt next time</translation>
    </message>
    <message id="release-notes.window-title">
        <source>What's New</source>
        <translation>What's New</translation>
    </message>
    <message id="release-notes.version-%@">
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message id="updates.invalid-feed-%@">
        <source>The update feed is not valid: %1</source>
        <translation>The update feed is not valid: %1</translation>
    </message>
    <message id="updates.feed-empty">
        <source />
        <translation />
    </message>
    <message id="updates.feed-not-rss">
        <source>It is not an RSS 2.0 document.</source>
        <translation>It is not an RSS 2.0 document.</translation>
    </message>
    <message id="updates.feed-release-incomplete-%@">
        <source>A release lacks its build number or version (line %1).</source>
        <translation>A release lacks its build number or version (line %1).</translation>
    </message>
    <message id="updates.feed-page-not-https-%@">
        <source>A release page is not an https address (line %1).</source>
        <translation>A release page is not an https address (line %1).</translation>
    </message>
    <message id="updates.feed-xml-error-%@-%@">
        <source>%1 (line %2)</source>
        <translation>%1 (line %2)</translation>
    </message>
    <message id="updates.feed-no-channel">
        <source>It has no channel.</source>
        <translation>It has no channel.</translation>
    </message>
    <message id="updates.feed-too-large">
        <source>The update feed is larger than 1 MiB.</source>
        <translation>The update feed is larger than 1 MiB.</translation>
    </message>
    <message id="updates.feed-not-https-%@">
        <source>The update feed %1 is not an https address.</source>
        <translation>The update feed %1 is not an https address.</translation>
    </message>
    <message id="updates.redirect-not-https-%@">
        <source>The update feed sent the check on to %1, which is not an https address.</source>
        <translation>The update feed sent the check on to %1, which is not an https address.</translation>
    </message>
    <message id="updates.feed-timed-out">
        <source>The update feed did not answer within 15 seconds.</source>
        <translation>The update feed did not answer within 15 seconds.</translation>
    </message>
    <message id="updates.feed-status-%@">
        <source>The update server answered with status %1.</source>
        <translation>The update server answered with status %1.</translation>
    </message>
    <message id="updates.title">
        <source>Software Update</source>
        <translation>Software Update</translation>
    </message>
    <message id="updates.available-%@-%@">
        <source>Tavrelin %1 (%2) is available.</source>
        <translation>Tavrelin %1 (%2) is available.</translation>
    </message>
    <message id="updates.available-details-%@-%@-%@">
        <source>You have %1 (%2). The release page at %3 tells how to update.</source>
        <translation>You have %1 (%2). The release page at %3 tells how to update.</translation>
    </message>
    <message id="updates.open-release-page">
        <source>Open Release Page</source>
        <translation>Open Release Page</translation>
    </message>
    <message id="updates.later">
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message id="updates.up-to-date">
        <source>Tavrelin is up to date.</source>
        <translation>Tavrelin is up to date.</translation>
    </message>
    <message id="updates.up-to-date-details-%@-%@">
        <source>%1 (%2) is the newest version.</source>
        <translation>%1 (%2) is the newest version.</translation>
    </message>
    <message id="updates.check-failed">
        <source>Could not check for updates.</source>
        <translation>Could not check for updates.</translation>
    </message>
    <message id="updates.not-configured">
        <source>This copy of Tavrelin checks for no updates.</source>
        <translation>This copy of Tavrelin checks for no updates.</translation>
    </message>
    <message id="updates.not-configured-details">
        <source>It was built without an update feed; the package manager that installed it keeps it up to date.</source>
        <translation>It was built without an update feed; the package manager that installed it keeps it up to date.</translation>
    </message>
    <message id="general.launch">
        <source>Launch:</source>
        <translation>Launch:</translation>
    </message>
    <message id="general.support">
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message id="general.quit:">
        <source>Quit:</source>
        <translation>Quit:</translation>
    </message>
    <message id="general.quit-%@">
        <source>Quit %1</source>
        <translation>Quit %1</translation>
    </message>
    <message id="general.sound">
        <source>Sound:</source>
        <translation>Sound:</translation>
    </message>
    <message id="general.enable-sound-effect">
        <source>Enable Sound Effect</source>
        <translation>Enable Sound Effect</translation>
    </message>
    <message id="general.updates">
        <source>Updates:</source>
        <translation>Updates:</translation>
    </message>
    <message id="general.check-for-updates">
        <source>Check for Updates</source>
        <translation>Check for Updates</translation>
    </message>
    <message id="general.current-version: %@ (%@)">
        <source>Current Version: %1 (%2)</source>
        <translation>Current Version: %1 (%2)</translation>
    </message>
    <message id="general.check-beta-updates.turn-off">
        <source>Would you like to turn off beta updates?</source>
        <translation>Would you like to turn off beta updates?</translation>
    </message>
    <message id="general.check-beta-updates.turn-on">
        <source>Would you like to check for beta updates?</source>
        <translation>Would you like to check for beta updates?</translation>
    </message>
    <message id="common.could-not-create-folder-%@">
        <source>Could not create the folder %1.</source>
        <translation>Could not create the folder %1.</translation>
    </message>
    <message id="common.no-login-helper">
        <source>There is no login helper to start on this system.</source>
        <translation>There is no login helper to start on this system.</translation>
    </message>
    <message id="common.could-not-write-%@-%@">
        <source>Could not write %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message id="common.could-not-remove-%@-%@">
        <source>Could not remove %1: %2</source>
        <translation>Could not remove %1: %2</translation>
    </message>
    <message id="sync.never-sync">
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message id="sync.a-few-seconds-ago">
        <source>A few seconds ago</source>
        <translation>A few seconds ago</translation>
    </message>
    <message id="sync.%d-minutes-ago">
        <source>%1 minutes ago</source>
        <translation>%1 minutes ago</translation>
    </message>
    <message id="sync.%d-hours-ago">
        <source>%1 hours ago</source>
        <translation>%1 hours ago</translation>
    </message>
    <message id="import.panel-title-%@">
        <source>Import into "%@"</source>
        <translation>Import into "%@"</translation>
    </message>
    <message id="import.unreadable-%@">
        <source>"%@" could not be read.</source>
        <translation>"%@" could not be read.</translation>
    </message>
    <message id="import.too-large-%@">
        <source>"%@" is larger than 16 MiB.</source>
        <translation>"%@" is larger than 16 MiB.</translation>
    </message>
    <message id="import.not-utf8-%@">
        <source>"%@" is not a UTF-8 text file.</source>
        <translation>"%@" is not a UTF-8 text file.</translation>
    </message>
    <message id="import.no-lines-%@">
        <source>"%@" holds no lines of text.</source>
        <translation>"%@" holds no lines of text.</translation>
    </message>
    <message id="import.list-gone">
        <source>The list was deleted before the import.</source>
        <translation>The list was deleted before the import.</translation>
    </message>
    <message id="import.save-failed">
        <source>The items could not be saved.</source>
        <translation>The items could not be saved.</translation>
    </message>
    <message id="import.failed">
        <source>Nothing Was Imported</source>
        <translation>Nothing Was Imported</translation>
    </message>
    <message id="exclusion-rules.size-limit-invalid">
        <source>Not a number. Enter the size in megabytes, such as %1; the limit stays at what it was.</source>
        <translation>Not a number. Enter the size in megabytes, such as %1; the limit stays at what it was.</translation>
    </message>
    <message id="shortcuts.hold-option-key">
        <source>Hold Alt Key</source>
        <translation>Hold Alt Key</translation>
    </message>
    <message id="shortcuts.hold-ctrl-key">
        <source>Hold Super Key</source>
        <translation>Hold Super Key</translation>
    </message>
    <message id="shortcuts.hold-shift-key">
        <source>Hold Shift Key</source>
        <translation>Hold Shift Key</translation>
    </message>
    <message id="shortcuts.hold-cmd-key">
        <source>Hold Ctrl Key</source>
        <translation>Hold Ctrl Key</translation>
    </message>
    <message id="about.tavrelin-%1">
        <source>Tavrelin %1</source>
        <translation>Tavrelin %1</translation>
    </message>
    <message id="about.copyright">
        <source>Copyright © 2026 The Tavrelin developers. All rights reserved.</source>
        <translation>Copyright © 2026 The Tavrelin developers. All rights reserved.</translation>
    </message>
    <message id="about.share-to-friends">
        <source>Share to Friends</source>
        <translation>Share to Friends</translation>
    </message>
    <message id="about.more-apps">
        <source>More Apps</source>
        <translation>More Apps</translation>
    </message>
    <message id="about.homepage">
        <source>Homepage</source>
        <translation>Homepage</translation>
    </message>
    <message id="common.privacy-policy">
        <source>Privacy Policy</source>
        <translation>Privacy Policy</translation>
    </message>
    <message id="about.unknown-date">
        <source>Unknown date</source>
        <translation>Unknown date</translation>
    </message>
    <message id="about.stats-row-%1-%2-%3-%4">
        <source>%1: Total Copy Count: %2, Total Paste Count: %3,  Total Item Count: %4</source>
        <translation>%1: Total Copy Count: %2, Total Paste Count: %3,  Total Item Count: %4</translation>
    </message>
    <message id="about.delete-%1">
        <source>Delete %1</source>
        <translation>Delete %1</translation>
    </message>
    <message id="days-choices.after-one-day">
        <source>After One Day</source>
        <translation>After One Day</translation>
    </message>
    <message id="days-choices.after-two-day">
        <source>After Two Days</source>
        <translation>After Two Days</translation>
    </message>
    <message id="days-choices.after-three-day">
        <source>After Three Days</source>
        <translation>After Three Days</translation>
    </message>
    <message id="days-choices.after-one-week">
        <source>After One Week</source>
        <translation>After One Week</translation>
    </message>
    <message id="days-choices.after-two-weeks">
        <source>After Two Weeks</source>
        <translation>After Two Weeks</translation>
    </message>
    <message id="days-choices.after-one-month">
        <source>After One Month</source>
        <translation>After One Month</translation>
    </message>
    <message id="days-choices.after-two-months">
        <source>After Two Months</source>
        <translation>After Two Months</translation>
    </message>
    <message id="days-choices.after-six-months">
        <source>After Six Months</source>
        <translation>After Six Months</translation>
    </message>
    <message id="days-choices.after-one-year">
        <source>After One Year</source>
        <translation>After One Year</translation>
    </message>
    <message id="days-choices.manually">
        <source>Manually</source>
        <translation>Manually</translation>
    </message>
    <message id="tavrelin.advanced.paste-options">
        <source>Paste Options:</source>
        <translation>Paste Options:</translation>
    </message>
    <message id="tavrelin.advanced.requires-accessibility">
        <source>Requires Accessibility Permission</source>
        <translation>Requires Accessibility Permission</translation>
    </message>
    <message id="tavrelin.advanced.vim-key-bindings">
        <source>Vim Key Bindings:</source>
        <translation>Vim Key Bindings:</translation>
    </message>
    <message id="tavrelin.advanced.keyboard-layout">
        <source>Keyboard Layout:</source>
        <translation>Keyboard Layout:</translation>
    </message>
    <message id="tavrelin.advanced.use-dvorak-keyboard-layout">
        <source>Use Dvorak Keyboard Layout</source>
        <translation>Use Dvorak Keyboard Layout</translation>
    </message>
    <message id="tavrelin.advanced.paste-to-active-app">
        <source>Paste to Active app</source>
        <translation>Paste to Active app</translation>
    </message>
    <message id="tavrelin.advanced.move-items-to-top-after-pasting">
        <source>Move Items to the Top after Pasting</source>
        <translation>Move Items to the Top after Pasting</translation>
    </message>
    <message id="tavrelin.advanced.menu-bar">
        <source>Menu Bar:</source>
        <translation>Menu Bar:</translation>
    </message>
    <message id="tavrelin.advanced.show-status-icon">
        <source>Show Status Icon</source>
        <translation>Show Status Icon</translation>
    </message>
    <message id="tavrelin.advanced.activation-behavior">
        <source>Activation Behavior:</source>
        <translation>Activation Behavior:</translation>
    </message>
    <message id="tavrelin.advanced.when-appears">
        <source>When Appears:</source>
        <translation>When Appears:</translation>
    </message>
    <message id="tavrelin.advanced.navigation-by-vim-key">
        <source>Navigation Items and Lists by HJKL</source>
        <translation>Navigation Items and Lists by HJKL</translation>
    </message>
    <message id="tavrelin.keep-state.reset-only-when-new">
        <source>Reset State when has new item</source>
        <translation>Reset State when has new item</translation>
    </message>
    <message id="tavrelin.keep-state.always-reset-default-state">
        <source>Always Reset to Default State</source>
        <translation>Always Reset to Default State</translation>
    </message>
    <message id="tavrelin.keep-state.keep-last-state">
        <source>Keep Last State</source>
        <translation>Keep Last State</translation>
    </message>
    <message id="tavrelin.keep-state.description-for-reset-when-new">
        <source>Scroll to top and quit search mode when has new item</source>
        <translation>Scroll to top and quit search mode when has new item</translation>
    </message>
    <message id="tavrelin.keep-state.description-for-always-reset">
        <source>Always scroll to top and quit search mode</source>
        <translation>Always scroll to top and quit search mode</translation>
    </message>
    <message id="tavrelin.keep-state.description-for-keep">
        <source>Keep search status and scroll position</source>
        <translation>Keep search status and scroll position</translation>
    </message>
    <message id="tavrelin.paste-text-option.paste-as-original-text">
        <source>Paste as Original Text</source>
        <translation>Paste as Original Text</translation>
    </message>
    <message id="tavrelin.paste-text-option.paste-as-plain-text">
        <source>Paste as Plain Text</source>
        <translation>Paste as Plain Text</translation>
    </message>
    <message id="tavrelin.advanced.when-pasting-text">
        <source>When Pasting Text:</source>
        <translation>When Pasting Text:</translation>
    </message>
    <message id="tavrelin.advanced.%@-to-paste-original-text">
        <source>%1 to Paste Original Text</source>
        <translation>%1 to Paste Original Text</translation>
    </message>
    <message id="tavrelin.advanced.%@-to-paste-plain-text">
        <source>%1 to Paste Plain Text</source>
        <translation>%1 to Paste Plain Text</translation>
    </message>
    <message id="tavrelin.advanced.remove-history-items">
        <source>Remove History Items:</source>
        <translation>Remove History Items:</translation>
    </message>
    <message id="tavrelin.advanced.remove-history-items-tips">
        <source>Items added to normal list won't be removed</source>
        <translation>Items added to normal list won't be removed</translation>
    </message>
    <message id="tavrelin.advanced.current-database-size-%@">
        <source>Current database size: %1</source>
        <translation>Current database size: %1</translation>
    </message>
    <message id="common.calculating">
        <source>Calculating...</source>
        <translation>Calculating...</translation>
    </message>
    <message id="tavrelin.advanced.dvorak-keyboard-layout-not-detected">
        <source>No Dvorak keyboard layout detected in use</source>
        <translation>No Dvorak keyboard layout detected in use</translation>
    </message>
    <message id="tavrelin.advanced.dvorak-keyboard-layout-not-enabled-tips">
        <source>It seems the Dvorak keyboard layout is not enabled.

You can click "Continue" to use the Dvorak keyboard
</source>
        <translation>It seems the Dvorak keyboard layout is not enabled.

You can click "Continue" to use the Dvorak keyboard
</translation>
    </message>
    <message id="common.continue">
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message id="labs.description">
        <source>Features in Labs are not stable yet, and may be changed in the future release.</source>
        <translation>Features in Labs are not stable yet, and may be changed in the future release.</translation>
    </message>
    <message id="labs.new-pin-window-feature">
        <source>New "Pin" Window Feature</source>
        <translation>New "Pin" Window Feature</translation>
    </message>
    <message id="labs.fetch-title-for-link-items-automatically">
        <source>Fetch title for link items automatically</source>
        <translation>Fetch title for link items automatically</translation>
    </message>
    <message id="labs.hex-color-automatic-recognition">
        <source>HEX color automatic recognition</source>
        <translation>HEX color automatic recognition</translation>
    </message>
    <message id="shortcuts.remove-shortcut">
        <source>Remove Shortcut</source>
        <translation>Remove Shortcut</translation>
    </message>
    <message id="shortcuts.type-shortcut">
        <source>Type Shortcut</source>
        <translation>Type Shortcut</translation>
    </message>
    <message id="shortcuts.record-shortcut">
        <source>Record Shortcut</source>
        <translation>Record Shortcut</translation>
    </message>
    <message id="tavrelin.shortcuts.description">
        <source>Customize shortcuts so that you can operate with Tavrelin more quickly</source>
        <translation>Customize shortcuts so that you can operate with Tavrelin more quickly</translation>
    </message>
    <message id="shortcuts.reset-states">
        <source>Reset State:</source>
        <translation>Reset State:</translation>
    </message>
    <message id="shortcuts.select-previous-list">
        <source>Select Previous List:</source>
        <translation>Select Previous List:</translation>
    </message>
    <message id="shortcuts.select-next-list">
        <source>Select Next List:</source>
        <translation>Select Next List:</translation>
    </message>
    <message id="shortcuts.quick-select-list">
        <source>Quick Select List:</source>
        <translation>Quick Select List:</translation>
    </message>
    <message id="shortcuts.quick-paste">
        <source>Quick Paste:</source>
        <translation>Quick Paste:</translation>
    </message>
    <message id="shortcuts.plain-text-mode:">
        <source>Plain Text Mode:</source>
        <translation>Plain Text Mode:</translation>
    </message>
    <message id="shortcuts.cannot-be-used-%1">
        <source>The shortcut %1 cannot be used</source>
        <translation>The shortcut %1 cannot be used</translation>
    </message>
    <message id="shortcuts.already-used">
        <source>it's already used. To use this shortcut, first remove or change the other shortcut</source>
        <translation>it's already used. To use this shortcut, first remove or change the other shortcut</translation>
    </message>
    <message id="shortcuts.command-reset-state">
        <source>Reset State</source>
        <translation>Reset State</translation>
    </message>
    <message id="shortcuts.command-select-previous-list">
        <source>Select Previous List</source>
        <translation>Select Previous List</translation>
    </message>
    <message id="shortcuts.command-select-next-list">
        <source>Select Next List</source>
        <translation>Select Next List</translation>
    </message>
    <message id="shortcuts.command-quick-select-list">
        <source>Quick Select List</source>
        <translation>Quick Select List</translation>
    </message>
    <message id="shortcuts.used-by-command-%1">
        <source>the panel's command “%1” uses it.</source>
        <translation>the panel's command “%1” uses it.</translation>
    </message>
    <message id="shortcuts.used-by-another-program-reason">
        <source>another program of this session uses it.</source>
        <translation>another program of this session uses it.</translation>
    </message>
    <message id="sync.sync-failed-title">
        <source>Sync Failed</source>
        <translation>Sync Failed</translation>
    </message>
    <message id="common.report-issue">
        <source>Report Issue</source>
        <translation>Report Issue</translation>
    </message>
    <message id="sync.icloud-purge.ask-to-sync">
        <source>Sync with the sync server will be reset. Would you like to sync local data to the sync server?</source>
        <translation>Sync with the sync server will be reset. Would you like to sync local data to the sync server?</translation>
    </message>
    <message id="sync.icloud-purge.choose-options">
        <source>You can choose to sync local data to the sync server, or purge local data then start to sync new data to the sync server.</source>
        <translation>You can choose to sync local data to the sync server, or purge local data then start to sync new data to the sync server.</translation>
    </message>
    <message id="sync.icloud-purge.sync-local-data">
        <source>Sync Local Data</source>
        <translation>Sync Local Data</translation>
    </message>
    <message id="sync.icloud-purge.purge-local-data">
        <source>Purge Local Data</source>
        <translation>Purge Local Data</translation>
    </message>
    <message id="sync.next-action">
        <source>Next Action</source>
        <translation>Next Action</translation>
    </message>
    <message id="sync.after-enabling-icloud-driver-click-sync-now">
        <source>After configuring the sync server, click the "Sync Now" button.</source>
        <translation>After configuring the sync server, click the "Sync Now" button.</translation>
    </message>
    <message id="sync.cloudkit-need-authenticated">
        <source>This app cannot sign in to a sync server: none is configured, or the server refused the login. Name a service of your PostgreSQL service file in the setting cloudDatabase; sync-server.md in the documentation tells how to set one up.</source>
        <translation>This app cannot sign in to a sync server: none is configured, or the server refused the login. Name a service of your PostgreSQL service file in the setting cloudDatabase; sync-server.md in the documentation tells how to set one up.</translation>
    </message>
    <message id="sync.icloud-storage-is-full">
        <source>Your storage on the sync server is full. Please ask the server's owner for more room, then check your sync server settings.</source>
        <translation>Your storage on the sync server is full. Please ask the server's owner for more room, then check your sync server settings.</translation>
    </message>
    <message id="sync.cloudkit-large-item">
        <source>Synchronization encountered too large clipboard item and could not be completed. Do you want to delete this item to complete the synchronization?</source>
        <translation>Synchronization encountered too large clipboard item and could not be completed. Do you want to delete this item to complete the synchronization?</translation>
    </message>
    <message id="sync.account-temporarily-unavailable">
        <source>Your sync server account is temporarily unavailable. Please check your sync server settings.</source>
        <translation>Your sync server account is temporarily unavailable. Please check your sync server settings.</translation>
    </message>
    <message id="sync.title">
        <source>Sync:</source>
        <translation>Sync:</translation>
    </message>
    <message id="sync.sync-manually">
        <source>Sync Manually:</source>
        <translation>Sync Manually:</translation>
    </message>
    <message id="sync.sync-now">
        <source>Sync Now</source>
        <translation>Sync Now</translation>
    </message>
    <message id="sync.more-commands">
        <source>More Sync Commands</source>
        <translation>More Sync Commands</translation>
    </message>
    <message id="sync.check-detail">
        <source>Check Detail</source>
        <translation>Check Detail</translation>
    </message>
    <message id="menu.fetch-all-changes">
        <source>Fetch all Changes</source>
        <translation>Fetch all Changes</translation>
    </message>
    <message id="menu.resync-data">
        <source>Resync Data</source>
        <translation>Resync Data</translation>
    </message>
    <message id="menu.reset-icloud-sync">
        <source>Reset Sync Server Data</source>
        <translation>Reset Sync Server Data</translation>
    </message>
    <message id="menu.reveal-database">
        <source>Reveal Database</source>
        <translation>Reveal Database</translation>
    </message>
    <message id="menu.reset-database">
        <source>Reset Database</source>
        <translation>Reset Database</translation>
    </message>
    <message id="sync.waiting-for-retry">
        <source>Waiting for Retry</source>
        <translation>Waiting for Retry</translation>
    </message>
    <message id="sync.in-syncing">
        <source>In Syncing...</source>
        <translation>In Syncing...</translation>
    </message>
    <message id="sync.last-synced-%@">
        <source>Last Synced: %1</source>
        <translation>Last Synced: %1</translation>
    </message>
    <message id="sync.icloud-storage-full.check-detail">
        <source>⚠️ Sync server storage is full, Check Detail.</source>
        <translation>⚠️ Sync server storage is full, Check Detail.</translation>
    </message>
    <message id="sync.icloud-purge.check-detail">
        <source>⚠️ Sync Server Database Deleted, Check Detail.</source>
        <translation>⚠️ Sync Server Database Deleted, Check Detail.</translation>
    </message>
    <message id="sync.sync-failed-check-detail">
        <source>⚠️ Sync Failed, Check Detail.</source>
        <translation>⚠️ Sync Failed, Check Detail.</translation>
    </message>
    <message id="tavrelin.store-migration-heading">
        <source>Updating Your Clipboard History</source>
        <translation>Updating Your Clipboard History</translation>
    </message>
    <message id="tavrelin.store-migration-text">
        <source>This version of Tavrelin keeps its history in a new form. Your items are being brought over; with a large history this takes a few minutes. Copies are recorded again as soon as it is done.</source>
        <translation>This version of Tavrelin keeps its history in a new form. Your items are being brought over; with a large history this takes a few minutes. Copies are recorded again as soon as it is done.</translation>
    </message>
    <message id="tavrelin.store-migration-quit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="tavrelin.store-migration-quit-tooltip">
        <source>Stops the update without losing anything; it continues at the next start.</source>
        <translation>Stops the update without losing anything; it continues at the next start.</translation>
    </message>
    <message id="tavrelin.store-migration-stopping">
        <source>Stopping the update. Nothing is lost; it continues the next time Tavrelin starts.</source>
        <translation>Stopping the update. Nothing is lost; it continues the next time Tavrelin starts.</translation>
    </message>
</context>
</TS>