#include "core/ServerAddress.h"

#include "core/PqLibrary.h"

#include <QRegularExpression>
#include <QSet>

#include <libpq-fe.h>

#include <memory>

namespace vx {

namespace {

struct OptionsFree
{
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

// The keywords libpq accepts, read once from libpq itself (they never change while the program runs).
const QSet<QString>& Keywords()
{
    static const QSet<QString> keys = [] {
        QSet<QString> k;
        const Options defaults(PQconndefaults());
        for (const PQconninfoOption* o = defaults.get(); o && o->keyword; ++o)
            k.insert(QString::fromLatin1(o->keyword));
        return k;
    }();
    return keys;
}

// Null when the text is no connection string, or libpq cannot be loaded to read it.
Options Parse(const QString& text)
{
    if (!LoadPqLibrary().isEmpty())
        return nullptr;
    char* error = nullptr;
    Options o(PQconninfoParse(text.trimmed().toUtf8().constData(), &error));
    PQfreemem(error);
    return o;
}

QString Option(const Options& o, const char* key)
{
    for (const PQconninfoOption* p = o.get(); p && p->keyword; ++p)
        if (qstrcmp(p->keyword, key) == 0)
            return p->val ? QString::fromUtf8(p->val) : QString();
    return {};
}

} // namespace

bool IsServerAddress(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return true;
    // A path may hold "=" too ("/srv/a=b/Data.mdb"), but never begins with a libpq keyword and "=".
    static const QRegularExpression firstKey(QStringLiteral("^([A-Za-z_]+)\\s*="));
    const auto m = firstKey.match(t);
    if (!m.hasMatch())
        return false;
    // Without libpq to ask, "key=" is taken for an address: opening it then says that libpq is missing,
    // rather than that no file of that name exists.
    return !LoadPqLibrary().isEmpty() || Keywords().contains(m.captured(1));
}

QString ServerAddressProblem(const QString& text)
{
    if (const QString missing = LoadPqLibrary(); !missing.isEmpty())
        return missing;
    const Options o = Parse(text);
    if (!o)
        return QStringLiteral(
            "数据库连接参数写得不对 (应为 postgresql://主机/数据库 或 host=主机 dbname=数据库)");
    if (!Option(o, "password").isEmpty())
        return QString::fromUtf16(kServerPasswordRefusal);
    return {};
}

QString WithoutPassword(const QString& text)
{
    QString t = text.trimmed();
    // postgresql://user:secret@host -> postgresql://user@host
    static const QRegularExpression uriPassword(QStringLiteral("^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@"),
                                                QRegularExpression::CaseInsensitiveOption);
    t.replace(uriPassword, QStringLiteral("\\1@"));
    // ?password=secret&... in a URI
    static const QRegularExpression queryPassword(QStringLiteral("([?&])password=[^&]*&?"),
                                                  QRegularExpression::CaseInsensitiveOption);
    t.replace(queryPassword, QStringLiteral("\\1"));
    if (t.endsWith(u'?') || t.endsWith(u'&'))
        t.chop(1);
    // password=secret or password = 'se cret' in the key=value form
    static const QRegularExpression keyPassword(
        QStringLiteral("(^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    t.replace(keyPassword, QString());
    return t.simplified();
}

QString ServerDisplayName(const QString& text)
{
    const Options o = Parse(text);
    if (!o)
        return WithoutPassword(text);
    const QString service = Option(o, "service");
    QString host = Option(o, "host");
    if (host.isEmpty())
        host = Option(o, "hostaddr");
    const QString port = Option(o, "port");
    const QString user = Option(o, "user");
    const QString db = Option(o, "dbname");
    if (host.isEmpty() && !service.isEmpty())
        return QStringLiteral("服务 %1").arg(service);
    QString shown = host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty())
        shown += u':' + port;
    if (!user.isEmpty())
        shown = user + u'@' + shown;
    return shown + u'/' + (db.isEmpty() ? user : db);
}

} // namespace vx
