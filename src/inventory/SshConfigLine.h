#pragma once

#include <QString>
#include <QStringList>

// One line of an OpenSSH client configuration, split as ssh splits it: the keyword (any case; "=" or
// white space after it), then the arguments, with double or single quotes and backslash escapes, up to
// a "#" that starts an argument.
struct SshConfigLine {
    QString keyword; // lower case; empty for a blank line or a comment
    QStringList arguments;
    QString rest;  // the text after the keyword and its separator, as ProxyCommand takes it
    QString error; // why the line cannot be read; the line then counts as blank

    static SshConfigLine parse(QStringView text);
};
