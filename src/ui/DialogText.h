#pragma once

#include <QString>

class QLabel;
class QWidget;

// The texts of a dialog card: plain text that wraps and can be selected and copied (a path, a
// fingerprint, systemd's words), and the bold names in a list of facts.
namespace DialogText {

enum class Pitch { Proportional, Fixed };

QLabel *label(const QString &text, const char *objectName, QWidget *parent, Pitch pitch = Pitch::Proportional);
QLabel *factName(const QString &text, QWidget *parent);

} // namespace DialogText
