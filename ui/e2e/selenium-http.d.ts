// The harness imports the driver's HTTP module by its file (Node's ES modules resolve no folder index);
// its types are published under the folder's name.
declare module 'selenium-webdriver/http/index.js' {
  import * as http from 'selenium-webdriver/http';
  export default http;
}
