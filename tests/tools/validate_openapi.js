#!/usr/bin/env node
// Checks one OpenAPI 3.0 document, given as a JSON file, against the OpenAPI schema and the rules the
// schema cannot express (path parameters, unique parameters, resolvable references).
//   node tests/tools/validate_openapi.js FILE
// Prints "valid" and exits 0, or prints the problem and exits 1 (2 for a usage or read error).
"use strict";

const fs = require("fs");
const path = require("path");

let SwaggerParser;
try {
  SwaggerParser = require(path.join(__dirname, "..", "node_modules", "@apidevtools", "swagger-parser"));
} catch (err) {
  console.error("@apidevtools/swagger-parser is not installed: run scripts/install-node-deps.sh");
  process.exit(2);
}

const OPERATIONS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"];

// OpenAPI 3.0 asks that every "{name}" of a path be a path parameter of each of its operations and
// that every path parameter name a placeholder; the schema cannot say so, and the parser checks it
// for Swagger 2.0 only.
function pathParameterProblems(doc) {
  const problems = [];
  for (const [template, item] of Object.entries(doc.paths || {})) {
    const placeholders = [...template.matchAll(/\{([^}]+)\}/g)].map((m) => m[1]);
    const shared = (item.parameters || []).filter((p) => p && p.in === "path").map((p) => p.name);
    for (const method of OPERATIONS) {
      const op = item[method];
      if (!op) continue;
      const own = (op.parameters || []).filter((p) => p && p.in === "path").map((p) => p.name);
      const declared = new Set([...shared, ...own]);
      for (const name of placeholders) {
        if (!declared.has(name)) problems.push(`${method} ${template}: path parameter "${name}" is not declared`);
      }
      for (const name of declared) {
        if (!placeholders.includes(name)) problems.push(`${method} ${template}: path parameter "${name}" is not in the path`);
      }
    }
  }
  return problems;
}

async function main() {
  const file = process.argv[2];
  if (!file) {
    console.error("usage: validate_openapi.js FILE");
    return 2;
  }
  let doc;
  try {
    doc = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (err) {
    console.error(`cannot read ${file}: ${err.message}`);
    return 2;
  }
  if (typeof doc.openapi !== "string" || !/^3\.0\.\d+$/.test(doc.openapi)) {
    console.error(`not an OpenAPI 3.0 document: openapi is ${JSON.stringify(doc.openapi)}`);
    return 1;
  }
  const problems = pathParameterProblems(doc);
  if (problems.length > 0) {
    console.error(problems.join("\n"));
    return 1;
  }
  try {
    await SwaggerParser.validate(doc);
  } catch (err) {
    console.error(err.message);
    return 1;
  }
  console.log("valid");
  return 0;
}

main().then((code) => process.exit(code));
