<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US">
<context>
    <name />
    <message id="smart-list.name">
        <source>Smart List Name</source>
        <translation>Smart List Name</translation>
    </message>
    <message id="smart-list.contains-messages-that-match">
        <source>Contains messages that match</source>
        <translation>Contains messages that match</translation>
    </message>
    <message id="smart-list.of-the-following-conditions:">
        <source>of the following conditions:</source>
        <translation>of the following conditions:</translation>
    </message>
    <message id="common.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="common.save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="predicate.keywords">
        <source>Keywords...</source>
        <translation>Keywords...</translation>
    </message>
    <message id="any">
        <source>any</source>
        <translation>any</translation>
    </message>
    <message id="all">
        <source>all</source>
        <translation>all</translation>
    </message>
    <message id="predicate-type.from-the-app">
        <source>From the App</source>
        <translation>From the App</translation>
    </message>
    <message id="predicate-type.creation-date">
        <source>Creation Date</source>
        <translation>Creation Date</translation>
    </message>
    <message id="predicate-type.content-type">
        <source>Content Type</source>
        <translation>Content Type</translation>
    </message>
    <message id="predicate-type.contain-text">
        <source>Contain Text</source>
        <translation>Contain Text</translation>
    </message>
    <message id="creation-date.is-the-date">
        <source>is the date</source>
        <translation>is the date</translation>
    </message>
    <message id="dynamic-date-type.is-today">
        <source>is today</source>
        <translation>is today</translation>
    </message>
    <message id="dynamic-date-type.is-yesterday">
        <source>is yesterday</source>
        <translation>is yesterday</translation>
    </message>
    <message id="dynamic-date-type.is-this-week">
        <source>is this week</source>
        <translation>is this week</translation>
    </message>
    <message id="dynamic-date-type.is-this-month">
        <source>is this month</source>
        <translation>is this month</translation>
    </message>
    <message id="dynamic-date-type.is-this-year">
        <source>is this year</source>
        <translation>is this year</translation>
    </message>
    <message id="content-type.text">
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message id="content-type.image">
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message id="content-type.link">
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message id="content-type.file">
        <source>File</source>
        <translation>File</translation>
    </message>
    <message id="content-type.color">
        <source>Color</source>
        <translation>Color</translation>
    </message>
</context>
</TS>