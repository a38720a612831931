#pragma once
// Validation of the N42 documents that tests write or receive, with libxml2
// against the published N42.42-2011 schema kept in the project
// (outside/xmlutils/schema/n42-2011.xsd). Every test that writes or sends an
// N42 file checks it with these.
#include <string>
#include <string_view>

namespace xmlcheck {

// The validator's messages for the document against the schema file; empty
// when the document is valid.
std::string schemaErrors(const std::string &xsd, std::string_view xml);

// The same against the published N42.42-2011 schema (parsed once per process).
std::string n42Errors(std::string_view xml);
// The published schema's file, for outside validators.
std::string n42SchemaFile();
// The file's messages; "file not readable: ..." when it cannot be read.
std::string n42FileErrors(const std::string &path);

} // namespace xmlcheck
