#include "FuzzInput.h"
#include "remote/ServiceVerdicts.h"
#include "store/VelkoraError.h"

// What `sudo systemctl status -- NAME` may print back over SSH, standard output and error together: the
// bytes either are refused as not UTF-8 or are exactly the text decoded from them, and the status text
// the operator sees has every sudo prompt taken out of the start of its lines. The same bytes as an
// action's answer give refusal words of a bounded length without sudo's prompt.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray said = FuzzInput::bytes(data, size);
    const QString refusal = ServiceVerdicts::refusalOf(QString::fromUtf8(said));
    if (refusal.size() > 301)
        FuzzInput::broken("the refusal words are cut to a detail's length");
    for (const QStringView line : QStringView(refusal).split(u'\n')) {
        if (line.startsWith(u"[sudo] password for "))
            FuzzInput::broken("the refusal words start no line with sudo's prompt");
    }
    QString text;
    try {
        text = ServiceVerdicts::decodeStrictUtf8(said);
    } catch (const VelkoraError &) {
        return 0;
    }
    if (text.toUtf8() != said)
        FuzzInput::broken("strictly decoded UTF-8 encodes back to the same bytes");
    const ServiceVerdicts::Verdict verdict = ServiceVerdicts::readStatus(text);
    for (const QStringView line : QStringView(verdict.statusText).split(u'\n')) {
        if (line.startsWith(u"[sudo] password for "))
            FuzzInput::broken("the status text starts no line with sudo's prompt");
    }
    return 0;
}
