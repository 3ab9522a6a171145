// A local stand-in for the map service's script API: the operations the map page uses, with no
// tiles and no network. Maps keep their zoom, centre and listeners; paths are plain arrays;
// bounds contain everything; the projection puts every point at (0, 0).
(function (root) {
    function LatLng(lat, lng) {
        this._lat = lat;
        this._lng = lng;
    }
    LatLng.prototype.lat = function () { return this._lat; };
    LatLng.prototype.lng = function () { return this._lng; };

    function Path() { this.points = []; }
    Path.prototype.push = function (point) { this.points.push(point); };
    Path.prototype.getLength = function () { return this.points.length; };
    Path.prototype.getAt = function (index) { return this.points[index]; };
    Path.prototype.removeAt = function (index) { return this.points.splice(index, 1)[0]; };
    Path.prototype.clear = function () { this.points = []; };

    var event = {
        addListener: function (target, name, handler) {
            target._listeners = target._listeners || {};
            (target._listeners[name] = target._listeners[name] || []).push(handler);
        },
        trigger: function (target, name) {
            ((target._listeners || {})[name] || []).forEach(function (handler) { handler(); });
        }
    };

    function Map(element, options) {
        this.element = element;
        this.options = options;
        this.zoom = options.zoom;
        this.center = options.center;
        this.pans = 0;
    }
    Map.prototype.getZoom = function () { return this.zoom; };
    Map.prototype.setZoom = function (zoom) {
        if (zoom !== this.zoom) {
            this.zoom = zoom;
            event.trigger(this, "zoom_changed");
        }
    };
    Map.prototype.getCenter = function () { return this.center; };
    Map.prototype.setCenter = function (center) { this.center = center; };
    Map.prototype.panTo = function (center) { this.center = center; this.pans += 1; };
    Map.prototype.getBounds = function () { return {contains: function () { return true; }}; };

    function Polyline(options) {
        this.options = options;
        this.path = new Path();
        this.map = null;
    }
    Polyline.prototype.getPath = function () { return this.path; };
    Polyline.prototype.setMap = function (map) { this.map = map; };
    Polyline.prototype.getMap = function () { return this.map; };

    function OverlayView() {}
    OverlayView.prototype.setMap = function (map) {
        this._map = map;
        if (map && this.onAdd) {
            this.onAdd();
            this.draw();
        }
    };
    OverlayView.prototype.getMap = function () { return this._map; };
    OverlayView.prototype.getPanes = function () {
        return {floatPane: {appendChild: function (child) { child.parentNode = this; }, removeChild: function () {}}};
    };
    OverlayView.prototype.getProjection = function () {
        return {fromLatLngToDivPixel: function () { return {x: 0, y: 0}; }};
    };

    root.mapApi = {
        LatLng: LatLng,
        Map: Map,
        Polyline: Polyline,
        OverlayView: OverlayView,
        event: event,
        MapTypeId: {ROADMAP: "roadmap"},
        MapTypeControlStyle: {DROPDOWN_MENU: 2}
    };
})(typeof window !== "undefined" ? window : this);
