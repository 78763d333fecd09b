#include "shell/LayoutStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

constexpr char kDatabases[] = "databases";

QJsonObject readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object() : QJsonObject();
}

bool writeAll(const QString& path, const QJsonObject& all)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(all).toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QJsonObject toJson(const TableLayout& layout)
{
    QJsonArray columns;
    for (const ColumnLayout& c : layout.columns) {
        QJsonObject column{{QStringLiteral("name"), c.name}, {QStringLiteral("width"), c.width}};
        if (c.hidden)
            column.insert(QStringLiteral("hidden"), true);
        columns.append(column);
    }
    QJsonObject filters;
    for (const auto& [name, text] : layout.filters)
        filters.insert(name, text);
    QJsonObject out{{QStringLiteral("columns"), columns}};
    if (layout.frozen > 0)
        out.insert(QStringLiteral("frozen"), layout.frozen);
    if (!layout.sortColumn.isEmpty())
        out.insert(QStringLiteral("sort"), QJsonObject{{QStringLiteral("column"), layout.sortColumn},
                                                       {QStringLiteral("descending"), layout.sortDescending}});
    if (layout.filterRowShown)
        out.insert(QStringLiteral("filterRow"), true);
    if (!filters.isEmpty())
        out.insert(QStringLiteral("filters"), filters);
    return out;
}

TableLayout fromJson(const QJsonObject& in)
{
    TableLayout layout;
    for (const QJsonValue& value : in.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject c = value.toObject();
        const QString name = c.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            layout.columns.append({name, c.value(QStringLiteral("width")).toInt(-1),
                                   c.value(QStringLiteral("hidden")).toBool()});
    }
    layout.frozen = qMax(0, in.value(QStringLiteral("frozen")).toInt());
    const QJsonObject sort = in.value(QStringLiteral("sort")).toObject();
    layout.sortColumn = sort.value(QStringLiteral("column")).toString();
    layout.sortDescending = sort.value(QStringLiteral("descending")).toBool();
    const QJsonObject filters = in.value(QStringLiteral("filters")).toObject();
    for (auto f = filters.begin(); f != filters.end(); ++f)
        layout.filters.append({f.key(), f.value().toString()});
    layout.filterRowShown = in.value(QStringLiteral("filterRow")).toBool() || !layout.filters.isEmpty();
    return layout;
}

} // namespace

LayoutStore::LayoutStore(QString path) : path_(std::move(path)) {}

QString LayoutStore::PathBeside(const QString& settingsFile)
{
    const QFileInfo settings(settingsFile);
    return settings.absoluteDir().filePath(settings.completeBaseName() + QStringLiteral("-layouts.json"));
}

QString LayoutStore::DatabaseKey(const QString& dataSource)
{
    QString text = dataSource.trimmed();
    // A password in a URL's user part (postgresql://user:secret@host) ...
    static const QRegularExpression urlPassword(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^/@:]*):[^@/]*@"));
    text.replace(urlPassword, QStringLiteral("\\1@"));
    // ... or as a keyword (PWD={x};, password=x&): a changed password is the same database.
    static const QRegularExpression keyword(
        QStringLiteral("\\b(pwd|password)\\s*=\\s*(\\{(?:[^}]|\\}\\})*\\}|[^;&]*)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(keyword, QStringLiteral("\\1="));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

std::optional<TableLayout> LayoutStore::Load(const QString& database, const QString& table) const
{
    const QJsonValue entry =
        readAll(path_).value(QLatin1String(kDatabases)).toObject().value(database).toObject().value(table);
    if (!entry.isObject())
        return std::nullopt;
    return fromJson(entry.toObject());
}

bool LayoutStore::Save(const QString& database, const QString& table, const TableLayout& layout)
{
    QJsonObject all = readAll(path_);
    QJsonObject databases = all.value(QLatin1String(kDatabases)).toObject();
    QJsonObject tables = databases.value(database).toObject();
    const QJsonObject entry = toJson(layout);
    if (tables.value(table).toObject() == entry && QFile::exists(path_))
        return true;
    tables.insert(table, entry);
    databases.insert(database, tables);
    all.insert(QLatin1String(kDatabases), databases);
    return writeAll(path_, all);
}

bool LayoutStore::Forget(const QString& database, const QString& table)
{
    QJsonObject all = readAll(path_);
    QJsonObject databases = all.value(QLatin1String(kDatabases)).toObject();
    QJsonObject tables = databases.value(database).toObject();
    if (!tables.contains(table))
        return true;
    tables.remove(table);
    if (tables.isEmpty())
        databases.remove(database);
    else
        databases.insert(database, tables);
    all.insert(QLatin1String(kDatabases), databases);
    return writeAll(path_, all);
}
