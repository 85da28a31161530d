// Prints the endpoints a server announces: node get_endpoints.js opc.tcp://host:port
// Exit status 1 when the server cannot be reached or announces none.
'use strict';
const { MessageSecurityMode, OPCUAClient } = require('node-opcua-client');

(async () => {
  const client = OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 0 } });
  try {
    await client.connect(process.argv[2]);
    const endpoints = await client.getEndpoints();
    for (const e of endpoints) {
      console.log(`${e.endpointUrl} ${e.securityPolicyUri} ${MessageSecurityMode[e.securityMode]}`);
    }
    process.exitCode = endpoints.length > 0 ? 0 : 1;
  } catch (error) {
    console.error(`get_endpoints: ${error.message}`);
    process.exitCode = 1;
  } finally {
    await client.disconnect().catch(() => {});
  }
})();
