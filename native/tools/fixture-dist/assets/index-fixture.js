// Stand-in for the application script when the front end is not built.
const app = document.getElementById("app");
if (app) app.textContent = "Kerbelle";
