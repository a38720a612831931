#pragma once
// Validation of an XML document against an XML schema with libxml2, for the
// tests that check the N42 documents the system writes or sends.
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <string>
#include <string_view>

namespace xmlcheck {

// The validator's messages for the document against the schema file; empty
// when the document is valid.
inline std::string schemaErrors(const std::string &xsd, std::string_view xml)
{
    std::string errors;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaValidCtxtPtr valid = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "doc.n42", nullptr,
                                  XML_PARSE_NONET);
    if (!valid)
        errors = "schema not readable: " + xsd;
    else if (!doc)
        errors = "document not well-formed";
    else {
        xmlSchemaSetValidStructuredErrors(
            valid, [](void *out, xmlErrorPtr e) { *static_cast<std::string *>(out) += e->message; },
            &errors);
        if (xmlSchemaValidateDoc(valid, doc) != 0 && errors.empty())
            errors = "invalid";
    }
    if (doc)
        xmlFreeDoc(doc);
    if (valid)
        xmlSchemaFreeValidCtxt(valid);
    if (schema)
        xmlSchemaFree(schema);
    if (parser)
        xmlSchemaFreeParserCtxt(parser);
    return errors;
}

} // namespace xmlcheck
