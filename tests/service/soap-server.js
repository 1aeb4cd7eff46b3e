// An independent control web service for the client's tests: the npm package "soap" serving the service
// description, on loopback addresses, each server answering by its own script.
//
//   node soap-server.js <description.wsdl> <service namespace> <config JSON>
//
// config: {"servers": [{"name": "b", "address": "127.0.19.3", "tls": {"cert": path, "key": path},
//                       "entry": <answer>, "terms": <answer>}]}
// an answer: {"result": value} (the result element's content), {"omit": true} (a response without the
// result element), {"fault": "text"} (a SOAP fault), {"repeat": "A", "bytes": n} (a text of n bytes).
//
// Writes one JSON line per event on stdout: {"event": "ready", "server", "port"} per server, then
// {"event": "ready-all"}; {"event": "request", "server", "operation", "args", "soapAction"} per request.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const soap = require('soap');

const [wsdlPath, namespace, configText] = process.argv.slice(2);
const config = JSON.parse(configText);
// The description carries a placeholder namespace; the deployment's takes its place, as the real service
// would publish it.
const wsdl = fs.readFileSync(wsdlPath, 'utf8').split('http://example.invalid').join(namespace);

function emit(event) { process.stdout.write(JSON.stringify(event) + '\n'); }

function answer(script, resultName, server, operation, args, req) {
  emit({event: 'request', server: server.name, operation, args, soapAction: req.headers.soapaction || null});
  script = script || {omit: true};
  if (script.fault) {
    throw {Fault: {faultcode: 'soap:Server', faultstring: script.fault, statusCode: 500}};
  }
  if (script.omit) return {};
  if (script.bytes !== undefined) return {[resultName]: (script.repeat || 'A').repeat(script.bytes)};
  return {[resultName]: script.result};
}

function serviceFor(server) {
  const port = {
    StreamEntry: (args, cb, headers, req) => answer(server.entry, 'StreamEntryResult', server, 'StreamEntry', args, req),
    Terms: (args, cb, headers, req) => answer(server.terms, 'TermsResult', server, 'Terms', args, req),
    StreamInit: (args, cb, headers, req) => answer(server.init, 'StreamInitResult', server, 'StreamInit', args, req),
    WriteStreamInfo: (args, cb, headers, req) =>
      answer(server.write, 'WriteStreamInfoResult', server, 'WriteStreamInfo', args, req),
  };
  return {CtrlUtils: {CtrlUtilsSoap: port}};
}

let waiting = config.servers.length;
for (const server of config.servers) {
  const onRequest = (req, res) => { res.statusCode = 404; res.end(); };
  const listener = server.tls
    ? https.createServer({cert: fs.readFileSync(server.tls.cert), key: fs.readFileSync(server.tls.key)}, onRequest)
    : http.createServer(onRequest);
  listener.listen(0, server.address, () => {
    soap.listen(listener, '/ctrl_utils.asmx', serviceFor(server), wsdl);
    emit({event: 'ready', server: server.name, port: listener.address().port});
    if (--waiting === 0) emit({event: 'ready-all'});
  });
}

// Ends with the test: its end closes our stdin.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
