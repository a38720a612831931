#include "outside/xmlutils/tests/n42check.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace xmlcheck {

namespace {

std::string validate(xmlSchemaPtr schema, std::string_view xml)
{
    std::string errors;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "doc.n42", nullptr,
                                  XML_PARSE_NONET);
    if (!doc)
        return "document not well-formed";
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(
        valid, [](void *out, xmlErrorPtr e) { *static_cast<std::string *>(out) += e->message; },
        &errors);
    if (xmlSchemaValidateDoc(valid, doc) != 0 && errors.empty())
        errors = "invalid";
    xmlSchemaFreeValidCtxt(valid);
    xmlFreeDoc(doc);
    return errors;
}

xmlSchemaPtr parseSchema(const std::string &xsd)
{
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    if (parser)
        xmlSchemaFreeParserCtxt(parser);
    return schema;
}

} // namespace

std::string schemaErrors(const std::string &xsd, std::string_view xml)
{
    xmlSchemaPtr schema = parseSchema(xsd);
    if (!schema)
        return "schema not readable: " + xsd;
    std::string errors = validate(schema, xml);
    xmlSchemaFree(schema);
    return errors;
}

std::string n42SchemaFile() { return QUMA_N42_SCHEMA_FILE; }

std::string n42Errors(std::string_view xml)
{
    static std::mutex lock;
    static xmlSchemaPtr schema = parseSchema(QUMA_N42_SCHEMA_FILE);
    const std::lock_guard guard(lock);
    if (!schema)
        return std::string("schema not readable: ") + QUMA_N42_SCHEMA_FILE;
    return validate(schema, xml);
}

std::string n42FileErrors(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "file not readable: " + path;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return n42Errors(text);
}

} // namespace xmlcheck
