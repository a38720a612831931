#include "script/completion.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/trace.h"
#include "script/model.h"

namespace script {

namespace {

// Type names of method parameters and results.
QString typeName(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Short:
        return QStringLiteral("SmallInt");
    case QMetaType::Int:
        return QStringLiteral("Integer");
    case QMetaType::Float:
        return QStringLiteral("Single");
    case QMetaType::Double:
        return QStringLiteral("Double");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::QVariant:
        return QStringLiteral("Variant");
    case QMetaType::QString:
        return QStringLiteral("string");
    default:
        return QStringLiteral("unknown");
    }
}

QString methodLine(const QMetaMethod &m)
{
    const bool function = m.returnMetaType().id() != QMetaType::Void;
    QString line = function ? QStringLiteral("function") : QStringLiteral("procedure");
    line += QStringLiteral(" \\column{}") + QString::fromLatin1(m.name()) +
            QStringLiteral(" \\column{}");
    if (m.parameterCount() > 0) {
        QStringList types;
        for (int i = 0; i < m.parameterCount(); ++i)
            types << typeName(m.parameterMetaType(i));
        line += QStringLiteral(" (") + types.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    if (function)
        line += QLatin1Char(':') + typeName(m.returnMetaType());
    return line;
}

// The line of a property; empty for kinds the lists leave out.
QString propertyLine(const QMetaProperty &p)
{
    const QString name = QString::fromLatin1(p.name());
    if (p.metaType().flags() & QMetaType::PointerToQObject)
        return QStringLiteral("object \\column{}") + name;
    QString kind;
    switch (p.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        kind = QStringLiteral("integer");
        break;
    case QMetaType::Double:
        kind = QStringLiteral("float");
        break;
    case QMetaType::QString:
        kind = QStringLiteral("string");
        break;
    default:
        return {};
    }
    return QStringLiteral("property \\column{}") + name + QStringLiteral("\\column{} ") + kind;
}

// The object's own properties, in alphabetical order.
std::vector<QMetaProperty> sortedProperties(const QMetaObject *meta)
{
    std::vector<QMetaProperty> props;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        props.push_back(meta->property(i));
    std::sort(props.begin(), props.end(), [](const QMetaProperty &a, const QMetaProperty &b) {
        return QString::fromLatin1(a.name()).compare(QString::fromLatin1(b.name()),
                                                     Qt::CaseInsensitive) < 0;
    });
    return props;
}

QObject *find(QObject *object, const QString &className)
{
    platform::SendDebugMessage("evaluate object");
    if (script::className(object->metaObject()).compare(className, Qt::CaseInsensitive) == 0)
        return object;
    for (const QMetaProperty &p : sortedProperties(object->metaObject())) {
        if (!(p.metaType().flags() & QMetaType::PointerToQObject))
            continue;
        if (QObject *child = p.read(object).value<QObject *>())
            if (QObject *found = find(child, className))
                return found;
    }
    return nullptr;
}

// A tree of the model that is only read for its classes.
QObject *completionTree()
{
    static const std::unique_ptr<TwinQUMA> tree = std::make_unique<TwinQUMA>();
    return tree.get();
}

} // namespace

bool completionLists(const QString &name, CompletionLists &out)
{
    QObject *object = find(completionTree(), QStringLiteral("T") + name);
    if (!object)
        return false;
    const QMetaObject *meta = object->metaObject();
    CompletionLists lists;
    const QString end = QStringLiteral("\r\n");
    // Methods by descending dispatch id: the reverse of their declaration.
    for (int i = meta->methodCount() - 1; i >= meta->methodOffset(); --i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Method)
            continue;
        lists.items += methodLine(m) + end;
        lists.insert += QString::fromLatin1(m.name()) + end;
    }
    for (const QMetaProperty &p : sortedProperties(meta)) {
        const QString line = propertyLine(p);
        if (line.isEmpty())
            continue;
        lists.items += line + end;
        lists.insert += QString::fromLatin1(p.name()) + end;
    }
    out = std::move(lists);
    return true;
}

} // namespace script
