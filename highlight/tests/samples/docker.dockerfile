# syntax=docker/dockerfile:1
FROM node:20-alpine AS build
ARG VERSION=1.0
ENV NODE_ENV=production \
    PORT=8080
WORKDIR /app
COPY package*.json ./
RUN npm ci --omit=dev && \
    npm cache clean --force
COPY --from=build /app/dist /usr/share/nginx/html
EXPOSE 8080
HEALTHCHECK CMD curl -f http://localhost:${PORT}/ || exit 1
USER node
ENTRYPOINT ["node", "server.js"]
CMD ["--port", "8080"]
