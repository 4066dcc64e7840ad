#include "support/ReplaceText.h"

QString ReplaceText(const QString& text, const QString& find, const QString& replacement) {
    // An empty find would match at the same place for ever.
    if (find.isEmpty())
        return text;
    QString result;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(find, start, Qt::CaseSensitive);
        if (at < 0)
            break;
        result += QStringView(text).mid(start, at - start);
        result += replacement;
        start = at + find.size();
    }
    result += QStringView(text).mid(start);
    return result;
}
