<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name />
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
    <message id="common.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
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
