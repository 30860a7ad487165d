#pragma once

#include <span>
#include <string_view>

// The service's published schemas, carried inside the program (see
// README.md): each file's local name and its text.
struct EmbeddedSchemaFile {
  std::string_view name;
  std::string_view text;
};

// The schema that imports all the others, by their local names.
EmbeddedSchemaFile ServiceSchemaWrapper();

// The files the wrapper imports.
std::span<const EmbeddedSchemaFile> ServiceSchemaImports();
